// The toolkit's test hook for modal dialogs as the editors' tests use it:
// an unmet or unexpected dialog under wxTEST_DIALOG fails the test instead
// of raising an assertion, and the name dialog of an editor's "Save" is
// answered with a name (or cancelled) after checking what it asks.
#pragma once

#include <gtest/gtest.h>
#include <wx/textdlg.h>

#include <wx/testing.h>

#include "base/translate.h"

class GTestModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook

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
