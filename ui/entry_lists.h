// The store's services on the dialog side: the choice lists of saved entries,
// the dialog that saves the current preset under a new name, and the stored
// position and size of the main dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

class wxChoice;
class wxTopLevelWindow;
class wxWindow;

namespace velmark {

struct EffectParams;

// The two fixed items that end every entry list: "<Latest>" (the entry
// "latest", index count - 2) and "<Create>" (a new entry, index count - 1).
inline constexpr const char* kLatestItem = "<Latest>";
inline constexpr const char* kCreateItem = "<Create>";

// The index of "<Latest>" in a list that ListEntries filled.
int LatestItemIndex(const wxChoice& list);

// Refills `list` with the entries of `kind` (a DataKind): every file of the
// kind's folder (created when missing) whose name ends in the kind's
// extension, in the order the folder search returns them, without "latest",
// then "<Latest>" and "<Create>". The search is the toolkit's and matches
// the extension case-sensitively; folders are never listed, other
// non-regular names (such as a dangling symbolic link) are listed as the
// search reports them and fall back as their loaders say when chosen. A
// file named only by the extension (an empty entry name) is not listed. The
// selection is left to the caller.
void ListEntries(int kind, wxChoice& list);

// What AskEntryName came to.
enum class EntryNameOutcome {
    kCancelled,  // the user cancelled: nothing saved, the list untouched
    kNoName,     // OK with an empty name: nothing happened
    kSaved,      // saved; the list was refilled and "<Latest>" selected
    kNotSaved,   // refused, overwrite declined or not written; the list is
                 // back on `presetIndex`
};

// Saves the current parameters as a preset under a name the user types.
// The name dialog (parent `parent`) offers the selected entry's name when
// the selection is an entry, else nothing. The name follows the store's
// rules: forbidden characters become '_', "latest" is refused, an existing
// entry is overwritten only when the user confirms. On success the preset
// list is refilled, "<Latest>" selected and `presetIndex` set to it; on a
// failed save the list returns to `presetIndex`, and a write that failed
// where no question was asked (a name too long for the file system, a folder
// that cannot be written) is reported to the user.
EntryNameOutcome AskEntryName(wxWindow* parent, wxChoice& presetList, int& presetIndex,
                              EffectParams& params);

// Saves an entry of `kind` under the name the user typed through `save`
// (which applies the store's name rules and overwrite question, as the
// data's Save does with asLatest false) and returns its result. When the
// save fails although nothing was refused or declined (a name too long for
// the file system, a folder that cannot be written), the user is told so.
bool SaveNamedEntry(int kind, const std::string& typed, const std::function<bool(const std::string&)>& save);

// The editors' "Save": asks for a name ("RegistNameMsg" under "Registration
// of data", empty default, OK and Cancel, centred on `parent`) and, on OK
// with a name, saves through SaveNamedEntry. The caller's dialog stays as it
// was whatever came of it. True when the entry was written.
bool SaveUnderTypedName(wxWindow* parent, int kind, const std::function<bool(const std::string&)>& save);

// Where a stored dialog rectangle is placed, given the client areas of the
// screens and the place the dialog takes without a stored one:
//  - a rectangle whose top edge has its middle on a screen is kept where
//    it is, shrunk to that screen when it is larger, and moved just enough
//    to lie within it then;
//  - a rectangle off every screen (the screens changed since it was stored)
//    keeps its size, shrunk to the screen of the default place, and is
//    centred where the default place is centred, within that screen.
// Without screens the rectangle is returned as it is.
wxRect PlaceStoredRect(const wxRect& stored, const wxRect& defaultPlace, const std::vector<wxRect>& screens);

// Applies the stored geometry to `dialog` while it is built: nothing when
// the file is missing, unreadable, older than version 2000 or holds a
// negative size; maximised when the stored width or height is 0; else moved
// and sized as PlaceStoredRect places the stored rectangle.
void LoadDialogGeometry(wxTopLevelWindow& dialog);

// Stores the dialog's position and outer size (four zeros when it is
// maximised). Failures are silent.
void SaveDialogGeometry(const wxTopLevelWindow& dialog);

}  // namespace velmark
