#include "ui/toolkit.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/translation.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "host/catalog_check.h"
#include "host/host_session.h"
#include "base/messages.h"

static_assert(int{velmark::kMsgOK} == int{wxOK} && int{velmark::kMsgCancel} == int{wxCANCEL} &&
                  int{velmark::kMsgYes} == int{wxYES} && int{velmark::kMsgNo} == int{wxNO} &&
                  int{velmark::kMsgCentre} == int{wxCENTRE} &&
                  int{velmark::kMsgIconInformation} == int{wxICON_INFORMATION} &&
                  int{velmark::kMsgIconQuestion} == int{wxICON_QUESTION} &&
                  int{velmark::kMsgIconExclamation} == int{wxICON_EXCLAMATION},
              "message styles must match the toolkit's");

// The toolkit application of the module. The toolkit creates it through its
// application factory each time the toolkit starts with a display.
class wxDLLApp : public wxApp {
public:
    wxString catalogName;  // "rarur", set by EnsureToolkit

    bool OnInit() override { return true; }
    int OnExit() override {
        wxTranslations::Set(nullptr);
        return wxApp::OnExit();
    }
};

wxIMPLEMENT_APP_NO_MAIN(wxDLLApp);

namespace velmark {

namespace {

const char* const kCatalogName = "rarur";
bool g_hasDisplay = false;

void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
    StartStderrLine();
    std::fprintf(stderr, "velmark: toolkit assertion \"%s\" failed in %s (%s:%d): %s\n",
                 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(msg.utf8_str()));
}

bool CatalogLookup(const std::string& key, std::string* out) {
    wxTranslations* translations = wxTranslations::Get();
    if (translations == nullptr) return false;
    const wxString* text = translations->GetTranslatedString(wxString::FromUTF8(key));
    if (text == nullptr) return false;
    *out = text->utf8_string();
    return true;
}

int ToolkitMessageBox(const MessageRequest& request) {
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(request.text),
                           wxString::FromUTF8(request.caption), request.style);
    switch (dialog.ShowModal()) {
        case wxID_OK: return kMsgOK;
        case wxID_YES: return kMsgYes;
        case wxID_NO: return kMsgNo;
        default: return (request.style & (kMsgCancel | kMsgNo)) ? SafeAnswer(request.style) : kMsgOK;
    }
}

bool DisplayConfigured() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Makes a newly shown top-level window transient for the host's window.
gboolean AdoptShownWindow(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count < 1) return TRUE;
    GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (object == nullptr || !GTK_IS_WINDOW(object)) return TRUE;
    GtkWindow* window = GTK_WINDOW(object);
    GtkWindow* host = static_cast<GtkWindow*>(data);
    if (window != host && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        gtk_window_get_transient_for(window) == nullptr) {
        gtk_window_set_transient_for(window, host);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    return TRUE;
}

// The catalogues beside the module: <folder>/<lang>/LC_MESSAGES/<domain>.mo
// or <folder>/<lang>/<domain>.mo. Only a catalogue whose structure is sound
// reaches the toolkit's parser; a damaged one is skipped as if it were
// absent (said once on standard error), so English or the keys stand in.
class CheckedCatalogLoader final : public wxTranslationsLoader {
public:
    explicit CheckedCatalogLoader(std::string folder) : folder_(std::move(folder)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        std::vector<uint8_t> bytes;
        if (!Read(domain.utf8_string(), lang.utf8_string(), &bytes)) return nullptr;
        // The toolkit keeps the bytes and frees them with free().
        char* copy = static_cast<char*>(std::malloc(bytes.size()));
        if (copy == nullptr) return nullptr;
        std::copy(bytes.begin(), bytes.end(), copy);
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateOwned(copy, bytes.size()), domain);
    }

    // The languages that have a catalogue file. Whether it is sound is
    // found out when the toolkit loads the language it chose.
    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        DIR* dir = ::opendir(folder_.c_str());
        if (dir == nullptr) return languages;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string lang = entry->d_name;
            if (lang == "." || lang == "..") continue;
            for (const std::string& path : Paths(domain.utf8_string(), lang)) {
                if (std::ifstream(path, std::ios::binary)) {
                    languages.push_back(wxString::FromUTF8(lang));
                    break;
                }
            }
        }
        ::closedir(dir);
        return languages;
    }

private:
    std::vector<std::string> Paths(const std::string& domain, const std::string& lang) const {
        return CatalogPaths(folder_, domain, lang);
    }

    // Reads the first sound catalogue of `lang` into *bytes.
    bool Read(const std::string& domain, const std::string& lang, std::vector<uint8_t>* bytes) const {
        for (const std::string& path : Paths(domain, lang)) {
            std::string why;
            const CatalogFile read = ReadCatalogFile(path, bytes, &why);
            if (read == CatalogFile::kRead) return true;
            if (read == CatalogFile::kAbsent) continue;
            static std::set<std::string> reported;
            if (reported.insert(path).second) {
                StartStderrLine();
                std::fprintf(stderr, "velmark: message catalogue %s skipped: %s\n", path.c_str(), why.c_str());
                std::fflush(stderr);
            }
        }
        return false;
    }

    std::string folder_;
};

// The toolkit's log inside the module: one line on standard error for each
// error, warning or message. The toolkit's own log would gather them into a
// modal box, a window the host never asked for and a script cannot answer.
class StderrLog final : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
        if (level > wxLOG_Message) return;  // status, info, debug and trace stay quiet
        StartStderrLine();
        std::fprintf(stderr, "velmark: toolkit %s: %s\n", level <= wxLOG_Error ? "error" : "note",
                     static_cast<const char*>(text.utf8_str()));
        std::fflush(stderr);
    }
};

}  // namespace

bool SelectLanguage(int language) {
    wxLogNull quiet;
    auto* translations = new wxTranslations();
    wxTranslations::Set(translations);  // deletes the previous one
    translations->SetLoader(new CheckedCatalogLoader(ModuleFolder()));
    // English first: catalogues loaded later are searched first, so the
    // user's language wins and English fills its gaps.
    translations->SetLanguage(wxLANGUAGE_ENGLISH);
    translations->AddCatalog(kCatalogName);
    translations->SetLanguage(static_cast<wxLanguage>(language));
    return translations->AddCatalog(kCatalogName);
}

void EnsureToolkit() {
    HostSession& session = Session();
    if (session.toolkitReady) return;

    int argc = 0;
    g_hasDisplay = DisplayConfigured() && wxEntryStart(argc, static_cast<char**>(nullptr));
    if (!g_hasDisplay) {
        // No display: the toolkit's base layer alone.
        wxApp::SetInstance(new wxAppConsole);
        argc = 0;
        wxEntryStart(argc, static_cast<char**>(nullptr));
    }
    if (wxTheApp != nullptr) {
        wxTheApp->CallOnInit();
        wxTheApp->SetAppName(kCatalogName);
        // wxTheApp presumes a GUI application; without a display the
        // instance is a console one.
        if (auto* app = dynamic_cast<wxDLLApp*>(wxAppConsole::GetInstance())) app->catalogName = kCatalogName;
    }
    wxSetAssertHandler(AssertToStderr);
    delete wxLog::SetActiveTarget(new StderrLog);
    if (!SelectLanguage(wxLANGUAGE_DEFAULT)) SelectLanguage(wxLANGUAGE_ENGLISH);
    SetTranslator(CatalogLookup);
    SetToolkitMessageFunction(g_hasDisplay ? ToolkitMessageBox : nullptr);
    session.toolkitReady = true;
}

void ShutdownToolkit() {
    HostSession& session = Session();
    if (!session.toolkitReady) return;
    SetTranslator(nullptr);
    SetToolkitMessageFunction(nullptr);
    if (wxTheApp != nullptr) {
        wxTranslations::Set(nullptr);
        wxTheApp->OnExit();
    }
    delete wxLog::SetActiveTarget(nullptr);
    wxEntryCleanup();
    g_hasDisplay = false;
    session.toolkitReady = false;
}

bool ToolkitHasDisplay() { return Session().toolkitReady && g_hasDisplay; }

GtkParentWindow::GtkParentWindow(void* hostGtkWindow) : window_(hostGtkWindow) {
    if (window_ != nullptr && ToolkitHasDisplay() && GTK_IS_WINDOW(window_)) {
        hook_ = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
                                           AdoptShownWindow, window_, nullptr);
    }
}

GtkParentWindow::~GtkParentWindow() { Detach(); }

void GtkParentWindow::Detach() {
    if (hook_ != 0) g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), hook_);
    hook_ = 0;
    window_ = nullptr;
}

void GtkParentWindow::Adopt(wxTopLevelWindow* window) const {
    if (window == nullptr) return;
    if (window_ != nullptr && hook_ != 0) {
        GtkWidget* widget = window->GetHandle();
        if (widget != nullptr && GTK_IS_WINDOW(widget)) {
            gtk_window_set_transient_for(GTK_WINDOW(widget), static_cast<GtkWindow*>(window_));
            gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER_ON_PARENT);
            return;
        }
    }
    window->CentreOnScreen();
}

namespace {

class WxToolkit final : public ModuleToolkit {
public:
    void Ensure() override { EnsureToolkit(); }
    void Shutdown() override { ShutdownToolkit(); }
    bool HasDisplay() const override { return ToolkitHasDisplay(); }
    std::unique_ptr<HostParentWindow> AttachHostWindow(void* hostWindow) override {
        return std::make_unique<GtkParentWindow>(hostWindow);
    }
};

}  // namespace

void InstallWxToolkit() {
    static WxToolkit toolkit;
    InstallToolkit(&toolkit);
}

}  // namespace velmark
