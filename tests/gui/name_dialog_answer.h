// The name dialog of an editor's "Save", answered under wxTEST_DIALOG with
// a name (or cancelled) after checking what it asks.
#pragma once

#include <gtest/gtest.h>
#include <wx/textdlg.h>
#include <wx/testing.h>

#include "base/translate.h"
#include "tests/gui/modal_hook.h"

namespace velmark::test {

class ExpectName : public wxExpectModalBase<wxTextEntryDialog> {
public:
    explicit ExpectName(const wxString& name, int id = wxID_OK) : name_(name), id_(id) {}

protected:
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        EXPECT_EQ(dlg->GetTitle().utf8_string(), Translate("Registration of data"));
        EXPECT_TRUE(dlg->GetValue().empty()) << "the name starts empty";
        dlg->SetValue(name_);
        return id_;
    }

private:
    wxString name_;
    int id_;
};

}  // namespace velmark::test
