#include "ui/entry_lists.h"

#include <wx/choice.h>
#include <wx/dir.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdint>

#include "base/messages.h"
#include "base/translate.h"
#include "engine/effect_params.h"
#include "store/data_store.h"
#include "store/dialog_geometry.h"
#include "store/entry_file.h"

namespace velmark {

namespace {

// Selects `index` when the list has it, else "<Latest>".
void SelectOrLatest(wxChoice& list, int index) {
    const int count = static_cast<int>(list.GetCount());
    if (index >= 0 && index < count) {
        list.SetSelection(index);
    } else if (count >= 2) {
        list.SetSelection(count - 2);
    }
}

}  // namespace

int LatestItemIndex(const wxChoice& list) { return static_cast<int>(list.GetCount()) - 2; }

void ListEntries(int kind, wxChoice& list) {
    const std::string folderName = KindFolderName(kind);
    list.Clear();
    if (!folderName.empty()) {
        const wxString folder = wxString::FromUTF8(KindFolder(folderName));
        const wxString extension = wxString::FromUTF8(KindExtension(kind));
        wxLogNull quiet;  // an unreadable folder lists nothing, without a box
        wxDir dir(folder);
        wxString file;
        bool found = dir.IsOpened() && dir.GetFirst(&file, "*" + extension, wxDIR_FILES | wxDIR_HIDDEN);
        while (found) {
            const wxString name = file.Left(file.length() - extension.length());
            if (!name.empty() && name.utf8_string() != kLatestName) list.Append(name);
            found = dir.GetNext(&file);
        }
    }
    list.Append(kLatestItem);
    list.Append(kCreateItem);
}

EntryNameOutcome AskEntryName(wxWindow* parent, wxChoice& presetList, int& presetIndex,
                              EffectParams& params) {
    const int selected = presetList.GetSelection();
    wxString offered;
    if (selected >= 0 && selected < LatestItemIndex(presetList)) offered = presetList.GetString(selected);

    wxTextEntryDialog dialog(parent, wxString::FromUTF8(Translate("RegistNameMsg")),
                             wxString::FromUTF8(Translate("Registration of data")), offered,
                             wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK) return EntryNameOutcome::kCancelled;
    const std::string typed = dialog.GetValue().utf8_string();
    if (typed.empty()) return EntryNameOutcome::kNoName;

    if (SaveNamedEntry(kPresetKind, typed, [&](const std::string& name) { return params.Save(name, false); })) {
        ListEntries(kPresetKind, presetList);
        presetIndex = LatestItemIndex(presetList);
        presetList.SetSelection(presetIndex);
        return EntryNameOutcome::kSaved;
    }
    SelectOrLatest(presetList, presetIndex);
    return EntryNameOutcome::kNotSaved;
}

bool SaveNamedEntry(int kind, const std::string& typed, const std::function<bool(const std::string&)>& save) {
    // Whether a question can come before the write: only for the reserved
    // name (refused with its own box) and for an entry that exists (the
    // overwrite question).
    const std::string cleaned = CleanEntryName(typed);
    const std::string path = BuildEntryPath(kind, cleaned);
    const bool asked = cleaned == kLatestName || FileExists(path);
    if (save(typed)) return true;
    if (!asked) {
        // Nothing was refused or declined: the file could not be written.
        ShowMessage(path + "\n" + Translate("SaveErrorMsg"), Translate("File write error"),
                    kMsgOK | kMsgIconExclamation);
    }
    return false;
}

bool SaveUnderTypedName(wxWindow* parent, int kind, const std::function<bool(const std::string&)>& save) {
    wxTextEntryDialog dialog(parent, wxString::FromUTF8(Translate("RegistNameMsg")),
                             wxString::FromUTF8(Translate("Registration of data")), wxEmptyString,
                             wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxString name = dialog.GetValue();
    if (name.empty()) return false;
    return SaveNamedEntry(kind, name.utf8_string(), save);
}

wxRect PlaceStoredRect(const wxRect& stored, const wxRect& defaultPlace, const std::vector<wxRect>& screens) {
    if (screens.empty()) return stored;

    // Shrinks `r` to `screen` and moves it just enough to lie within it.
    const auto within = [](wxRect r, const wxRect& screen) {
        r.width = std::min(r.width, screen.width);
        r.height = std::min(r.height, screen.height);
        r.x = std::clamp(r.x, screen.x, screen.x + screen.width - r.width);
        r.y = std::clamp(r.y, screen.y, screen.y + screen.height - r.height);
        return r;
    };

    // The title bar runs along the top edge: where its middle is on a
    // screen, the user can reach the dialog. (64-bit: stored numbers may be
    // anything.)
    const int64_t middleX = int64_t{stored.x} + stored.width / 2;
    for (const wxRect& screen : screens) {
        if (middleX < screen.x || middleX >= int64_t{screen.x} + screen.width || stored.y < screen.y ||
            stored.y >= screen.y + screen.height)
            continue;
        if (stored.width <= screen.width && stored.height <= screen.height) return stored;
        return within(stored, screen);
    }

    // Off every screen: the stored size where the dialog opens by default.
    const wxPoint centre(defaultPlace.x + defaultPlace.width / 2, defaultPlace.y + defaultPlace.height / 2);
    const wxRect* home = &screens.front();
    for (const wxRect& screen : screens) {
        if (screen.Contains(centre)) {
            home = &screen;
            break;
        }
    }
    const int width = std::min(stored.width, home->width), height = std::min(stored.height, home->height);
    const wxRect centred(centre.x - width / 2, centre.y - height / 2, width, height);
    return within(centred, *home);
}

void LoadDialogGeometry(wxTopLevelWindow& dialog) {
    DialogGeometry stored;
    if (!ReadDialogGeometry(DialogGeometryFile(), &stored)) return;
    if (stored.width < 0 || stored.height < 0) return;  // damaged: keep the default place
    if (stored.Maximised()) {
        dialog.Maximize(true);
        return;
    }
    std::vector<wxRect> screens;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) screens.push_back(wxDisplay(i).GetClientArea());
    const wxRect place =
        PlaceStoredRect(wxRect(stored.x, stored.y, stored.width, stored.height), dialog.GetRect(), screens);
    // -1 is a real coordinate here, not "keep the current one".
    dialog.SetSize(place.x, place.y, place.width, place.height, wxSIZE_AUTO | wxSIZE_ALLOW_MINUS_ONE);
}

void SaveDialogGeometry(const wxTopLevelWindow& dialog) {
    DialogGeometry geometry;  // zeros: maximised
    if (!dialog.IsMaximized()) {
        const wxRect r = dialog.GetRect();
        geometry = DialogGeometry{r.x, r.y, r.width, r.height};
    }
    WriteDialogGeometry(DialogGeometryFile(), geometry);
}

}  // namespace velmark
