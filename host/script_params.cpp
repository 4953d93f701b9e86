/*
 * Carries the 'prst' scripting parameter between the host's descriptors and
 * session.scriptPresetName. On start, ReadScriptParameters opens the host's descriptor for 'prst',
 * converts the first string found from the locale encoding to UTF-8 and checks that it names an
 * existing preset file; it then closes and disposes of the descriptor. On finish,
 * WriteScriptParameters converts the name back to the locale encoding, writes it as a
 * length-prefixed string into a new descriptor and stores that in the record for the host.
 */
#include "host/script_params.h"

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "store/data_store.h"
#include "store/entry_file.h"
#include "store/text_encoding.h"

namespace velmark {

bool ReadScriptParameters(FilterRecord& record, HostSession& session) {
    DescriptorParameters* params = record.descriptorParameters;
    if (params == nullptr || params->readDescriptorProcs == nullptr || record.handleProcs == nullptr)
        return false;
    const ReadDescriptorProcs& procs = *params->readDescriptorProcs;
    if (procs.openReadDescriptorProc == nullptr || procs.getKeyProc == nullptr ||
        procs.getStringProc == nullptr)
        return false;

    // The key list ends with a 0 entry.
    const DescriptorKeyID keys[2] = {keyPreset, 0};
    PIReadDescriptor token = procs.openReadDescriptorProc(params->descriptor, keys);
    if (token == nullptr) return false;

    // Stays true when no 'prst' key turns up, so a name kept from before is loaded.
    bool found = true;
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = 0;
    while (procs.getKeyProc(token, &key, &type, &flags)) {
        if (key != keyPreset) continue;
        Str255 text;
        // Zeroed so that a string proc which writes nothing leaves a length byte of 0, which gives
        // an empty name.
        std::memset(text, 0, sizeof text);
        if (procs.getStringProc(token, text) != 0) {
            found = false;
        } else {
            session.scriptPresetName =
                LocaleToUtf8(std::string(reinterpret_cast<const char*>(text + 1), text[0]));
            const std::string& name = session.scriptPresetName;
            // A name that could reach outside the folder names no preset.
            const std::string path = KindFolder(KindFolderName(kPresetKind)) + name +
                                     KindExtension(kPresetKind);
            found = IsEntryName(name) && FileExists(path);
        }
        // Only the first 'prst' is read; any later keys are left unread before the close.
        break;
    }

    if (procs.closeReadDescriptorProc != nullptr) procs.closeReadDescriptorProc(token);
    if (record.handleProcs->disposeProc != nullptr && params->descriptor != nullptr)
        record.handleProcs->disposeProc(params->descriptor);
    // Cleared so the disposed handle is never used again through the record.
    params->descriptor = nullptr;
    return found;
}

void WriteScriptParameters(FilterRecord& record, const HostSession& session) {
    DescriptorParameters* params = record.descriptorParameters;
    if (params == nullptr || params->writeDescriptorProcs == nullptr || record.handleProcs == nullptr)
        return;
    if (session.scriptPresetName.empty()) return;
    const WriteDescriptorProcs& procs = *params->writeDescriptorProcs;
    if (procs.openWriteDescriptorProc == nullptr || procs.putStringProc == nullptr ||
        procs.closeWriteDescriptorProc == nullptr)
        return;

    const std::string encoded = Utf8ToLocale(session.scriptPresetName);
    // The length must fit the single length byte of a Str255.
    if (encoded.size() > 255) {
        // Cutting the name could name another preset; record nothing.
        StartStderrLine();
        std::fprintf(stderr, "velmark: preset name too long to record (%zu bytes)\n", encoded.size());
        return;
    }
    PIWriteDescriptor token = procs.openWriteDescriptorProc();
    if (token == nullptr) return;
    Str255 text;
    text[0] = static_cast<uint8_t>(encoded.size());
    std::memcpy(text + 1, encoded.data(), encoded.size());
    procs.putStringProc(token, keyPreset, text);
    HostHandle handle = nullptr;
    procs.closeWriteDescriptorProc(token, &handle);
    params->descriptor = handle;
    // The handle filled in by the close becomes the record's descriptor.
    params->recordInfo = plugInDialogOptional;
}

}  // namespace velmark
