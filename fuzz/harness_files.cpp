/*
 * Gives the file-reading harnesses one private temporary module folder. Each harness writes the
 * fuzz bytes to the path a loader reads and then loads it. FuzzFolder creates the folder on first
 * use, fills it with saved entries and removes it at exit. Every call sets the module folder and
 * message function again, so it must run before any load. WriteSeeds saves sample presets,
 * layouts, shapes, a CSV and dialog geometry there. It copies each file into a per-harness corpus
 * folder and then restores the previous module folder.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/effect_params.h"
#include "fuzz/harnesses.h"
#include "base/module_folder.h"
#include "base/messages.h"
#include "layout/layout_data.h"
#include "shape/shape_data.h"
#include "store/dialog_geometry.h"

namespace velmark::fuzz {

namespace {

// Every message request is answered with SafeAnswer for its style, so no harness waits on a user.
int Silent(const MessageRequest& request) { return SafeAnswer(request.style); }

std::string& FolderToRemove() {
    // A single string shared by the creator and the exit handler. While it stays empty, nothing is
    // removed.
    static std::string folder;
    return folder;
}

// The run's folder goes when the fuzzer or the replay ends normally.
void RemoveFuzzFolder() {
    // Passing an error code keeps remove_all from throwing during exit.
    std::error_code ignored;
    if (!FolderToRemove().empty()) std::filesystem::remove_all(FolderToRemove(), ignored);
}

// A module folder of our own for the whole run, with "latest" entries of
// every kind so that fallbacks read real files too.
const std::string& FuzzFolder() {
    static const std::string folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmark-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in tmpl's own buffer with the created name. If it
        // fails, the run stops.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        FolderToRemove() = tmpl;
        // The handler is registered only after the path is stored, so it always has a folder to
        // remove.
        std::atexit(RemoveFuzzFolder);
        SetModuleFolder(tmpl);
        SetMessageFunction(Silent);
        EffectParams latest;
        latest.Save("", true);
        latest.layout.Save("", true);
        latest.shape.Save("", true);
        return tmpl;
    }();
    // Set on every call because WriteSeeds restores another module folder, and later loads must
    // resolve inside this one.
    SetModuleFolder(folder);
    SetMessageFunction(Silent);
    return folder;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

int PresetFile(const uint8_t* data, size_t size) {
    WriteBytes(FuzzFolder() + "/preset/f.zelpreset", data, size);
    EffectParams params;
    // The name "f" matches the file just written in the preset subfolder; the same pattern holds
    // for layouts and shapes.
    params.Load("f");
    return 0;
}

int LayoutFile(const uint8_t* data, size_t size) {
    WriteBytes(FuzzFolder() + "/layout/f.zellayout", data, size);
    LayoutData layout;
    layout.Load("f");
    return 0;
}

int ShapeFile(const uint8_t* data, size_t size) {
    WriteBytes(FuzzFolder() + "/shape/f.zelshape", data, size);
    ShapeData shape;
    shape.Load("f");
    return 0;
}

int CsvFile(const uint8_t* data, size_t size) {
    const std::string path = FuzzFolder() + "/positions.csv";
    WriteBytes(path, data, size);
    LayoutData layout;
    ReadCsvPositions(path, layout);
    if (layout.points.size() < 2) std::abort();  // the reader never leaves fewer than 2
    return 0;
}

int GeometryFile(const uint8_t* data, size_t size) {
    const std::string path = FuzzFolder() + "/rarur.dat";
    WriteBytes(path, data, size);
    DialogGeometry geometry;
    ReadDialogGeometry(path, &geometry);
    return 0;
}

void WriteSeeds(const std::string& folder) {
    namespace fs = std::filesystem;
    // Restored at the end, after the call on the next line has switched saving to the scratch
    // folder.
    const std::string saved = velmark::ModuleFolder();
    const std::string scratch = FuzzFolder();
    const auto copy = [&](const std::string& target, const std::string& from, const std::string& name) {
        fs::create_directories(fs::path(folder) / target);
        fs::copy_file(from, fs::path(folder) / target / name, fs::copy_options::overwrite_existing);
    };

    EffectParams preset;
    preset.antialias = 1;
    preset.drawAngle = 45;
    preset.Save("seed", false);
    // The file named seed is copied right after each Save, because the next Save of the same kind
    // overwrites it.
    copy("PresetFile", scratch + "/preset/seed.zelpreset", "current.zelpreset");
    // This latest file was written when FuzzFolder first ran.
    copy("PresetFile", scratch + "/preset/latest.zelpreset", "latest.zelpreset");

    LayoutData line;
    line.points = {{0, 0}, {50, 40}, {100, 100}};
    line.Save("seed", false);
    copy("LayoutFile", scratch + "/layout/seed.zellayout", "line.zellayout");
    LayoutData circle;
    circle.SetCircleDefaults();
    circle.Save("seed", false);
    copy("LayoutFile", scratch + "/layout/seed.zellayout", "circle.zellayout");

    ShapeData shape;
    shape.curve = true;
    shape.points = {{0, 0}, {30, 60}, {70, -60}, {100, 0}};
    shape.Save("seed", false);
    copy("ShapeFile", scratch + "/shape/seed.zelshape", "curve.zelshape");

    {
        std::ofstream csv(scratch + "/seed.csv", std::ios::binary);
        // The seed mixes a header row, CRLF endings, a negative value, a leading space and a plus
        // sign.
        csv << "x,y\r\n10,20\r\n-5,300\r\n 7,+8\r\n";
    }
    copy("CsvFile", scratch + "/seed.csv", "points.csv");

    WriteDialogGeometry(scratch + "/seed.dat", DialogGeometry{10, 20, 800, 600});
    copy("GeometryFile", scratch + "/seed.dat", "rarur.dat");
    // What users type for entries on velmark-host's command line.
    fs::create_directories(fs::path(folder) / "EntryWords");
    const char* words[] = {"0,0;30,-100;70,100;100,0", "50,50,73,73,0,360", "direction=inside", "layout=focus",
                           "集中線 \"2\"\n"};
    // The sizeof ratio counts the five words, and each goes into its own numbered file.
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
        std::ofstream out(fs::path(folder) / "EntryWords" / ("words" + std::to_string(i)), std::ios::binary);
        out << words[i];
    }
    WriteResourceSeeds(folder);
    WriteCatalogSeeds(folder);
    SetModuleFolder(saved);
}

}  // namespace velmark::fuzz
