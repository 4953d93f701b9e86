// wxTEST_DIALOG for GoogleTest: an unmet or unexpected dialog under
// wxTEST_DIALOG fails the test instead of raising an assertion box.
#pragma once

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

class GTestModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
