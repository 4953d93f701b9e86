/*
 * Routes each host call by selector. PluginMainEntry points the session's result at the host's
 * result slot, makes sure the toolkit runs, then dispatches; any escaping exception becomes
 * memFullErr with a line on standard error. After a failure, the about box or finish, it shuts the
 * toolkit down. The start selector reads scripted parameters, prepares the coverage mask and loads
 * a preset, then either renders at once or runs the dialog, and finally requests the whole filter
 * rectangle; continue hands the record to WriteImage. The installed toolkit and dialog function
 * are module-wide state read by every call, defaulting to a console toolkit with no display and no
 * dialog.
 */
#include "host/plugin_main.h"

#include <cstdio>
#include <exception>
#include <new>

#include "engine/effect_renderer.h"
#include "host/host_session.h"
#include "host/image_exchange.h"
#include "base/messages.h"
#include "host/script_params.h"

namespace velmark {

namespace {

// Null until SetMainDialogFunction installs one; RunMainDialog then reports the dialog as
// unavailable.
MainDialogFn g_mainDialog = nullptr;

// Without an installed toolkit: nothing to start, no display, and the host's
// window only remembered.
class ConsoleParentWindow final : public HostParentWindow {
public:
    explicit ConsoleParentWindow(void* window) : window_(window) {}
    void* NativeWindow() const override { return window_; }
    void Detach() override { window_ = nullptr; }

private:
    void* window_;
};

// The default toolkit: Ensure and Shutdown only set and clear the session's toolkitReady flag.
// Because HasDisplay is false, RunMainDialog returns kDialogUnavailable before any dialog function
// is reached.
class ConsoleToolkit final : public ModuleToolkit {
public:
    void Ensure() override { Session().toolkitReady = true; }
    void Shutdown() override { Session().toolkitReady = false; }
    bool HasDisplay() const override { return false; }
    std::unique_ptr<HostParentWindow> AttachHostWindow(void* hostWindow) override {
        return std::make_unique<ConsoleParentWindow>(hostWindow);
    }
};

ConsoleToolkit g_consoleToolkit;
// g_toolkit always points at some toolkit, because InstallToolkit falls back to this object when
// given null.
ModuleToolkit* g_toolkit = &g_consoleToolkit;

// Null platform data gives a null host window, which AttachHostWindow receives as it is.
void* HostWindowOf(const PlatformData* platform) {
    return platform != nullptr ? platform->hwnd : nullptr;
}

// Tells the host through abortProc that the run stops, when the host offers one.
void CallAbortOnce(FilterRecord& record) {
    if (record.abortProc != nullptr) record.abortProc();
}

// Each refusal writes one line to standard error and returns kDialogUnavailable, which
// StartSelector turns into memFullErr with the host's rectangles restored.
int RunMainDialog(const HostParentWindow& parent, FilterRecord& record, std::string* chosen) {
    StartStderrLine();
    if (!g_toolkit->HasDisplay()) {
        std::fprintf(stderr,
                     "velmark: the filter's dialog needs a display; nothing was changed\n");
        return kDialogUnavailable;
    }
    if (g_mainDialog == nullptr) {
        std::fprintf(stderr,
                     "velmark: this build has no filter dialog; nothing was changed\n");
        return kDialogUnavailable;
    }
    return g_mainDialog(parent, record, chosen);
}

void StartSelector(FilterRecord& record) {
    HostSession& session = Session();
    EffectRenderer& renderer = Renderer();
    // The attachment lives until StartSelector returns; every exit path calls Detach first, so the
    // host window stops adopting module windows.
    const std::unique_ptr<HostParentWindow> attached = g_toolkit->AttachHostWindow(HostWindowOf(record.platformData));
    HostParentWindow& parent = *attached;

    // With protected transparency the message is shown, the host is told to abort, and the result
    // stays 0 with the rectangles as the host set them.
    if (record.filterCase == filterCaseProtectedTransparencyNoSelection ||
        record.filterCase == filterCaseProtectedTransparencyWithSelection) {
        ShowMessage(Translate("TransLockMsg"), Translate("Information"),
                    kMsgOK | kMsgIconInformation, parent.NativeWindow());
        parent.Detach();
        CallAbortOnce(record);
        return;  // result 0, no area requested: the image stays as it is
    }

    // A run that ends before its final request leaves the rectangles as the
    // host set them (the selection request below changes maskRect).
    const VRect hostIn = record.inRect, hostOut = record.outRect, hostMask = record.maskRect;

    const bool found = ReadScriptParameters(record, session);
    const int16_t prepared = PrepareHostImage(record, renderer);
    if (prepared != noErr) {
        // Nothing is requested when the run cannot go on.
        record.inRect = record.outRect = record.maskRect = VRect{0, 0, 0, 0};
        session.SetResult(prepared);
        return;
    }

    // A scripted preset is loaded without checking that Load succeeded; without one, a failed load
    // of "latest" forces the dialog even when showDialog is false.
    bool loaded = true;
    if (found) {
        renderer.params.Load(session.scriptPresetName);
    } else {
        loaded = renderer.params.Load("latest");
    }

    if (loaded && !session.showDialog) {
        // A null progressTarget makes the renderer report progress to the host instead of a
        // dialog.
        renderer.progressTarget = nullptr;  // report to the host
        renderer.Render();
    } else {
        std::string chosen;
        const int outcome = RunMainDialog(parent, record, &chosen);
        // Cancel gives userCanceledErr after abortProc; kDialogUnavailable or any other code gives
        // memFullErr. Either way the rectangles go back to the host's values, so nothing new is
        // requested.
        if (outcome != kDialogConfirmed) {
            parent.Detach();
            record.inRect = hostIn;
            record.outRect = hostOut;
            record.maskRect = hostMask;
            if (outcome == kDialogCancelled) CallAbortOnce(record);
            session.SetResult(outcome == kDialogCancelled ? userCanceledErr : memFullErr);
            return;
        }
        // Kept in the session, which WriteScriptParameters receives at finish.
        session.scriptPresetName = chosen;
    }
    parent.Detach();

    // The whole filter rectangle in one piece, all planes of the layer.
    record.inRect = record.outRect = record.maskRect = record.filterRect;
    record.inLoPlane = record.outLoPlane = 0;
    // The top plane index adds inTransparencyMask as it stands; for 3 colour planes, a
    // transparency mask of 1 and no non-layer planes, it is 3 + 1 + 0 - 1 = 3.
    record.inHiPlane = record.outHiPlane = static_cast<int16_t>(
        record.inLayerPlanes + record.inTransparencyMask + record.inNonLayerPlanes - 1);
}

void Dispatch(int16_t selector, void* rawRecord) {
    HostSession& session = Session();
    // The cast happens before the selector is known; only the about case reads the pointer as an
    // AboutRecord.
    auto* record = static_cast<FilterRecord*>(rawRecord);
    switch (selector) {
        case filterSelectorAbout: {
            auto* about = static_cast<AboutRecord*>(rawRecord);
            const std::unique_ptr<HostParentWindow> parent =
                g_toolkit->AttachHostWindow(about != nullptr ? HostWindowOf(about->platformData) : nullptr);
            ShowAboutBox(parent->NativeWindow());
            break;
        }
        case filterSelectorParameters:
            // Parameters only asks for the dialog at the next start; prepare needs nothing.
            session.showDialog = true;
            break;
        case filterSelectorPrepare:
            break;
        case filterSelectorStart:
            if (record == nullptr) {
                session.SetResult(filterBadParameters);
            } else {
                StartSelector(*record);
            }
            break;
        case filterSelectorContinue:
            // WriteImage's own result becomes the session result.
            session.SetResult(record == nullptr ? static_cast<int16_t>(filterBadParameters)
                                                : WriteImage(*record, Renderer()));
            break;
        case filterSelectorFinish:
            if (record != nullptr) WriteScriptParameters(*record, session);
            break;
        default:
            session.SetResult(filterBadParameters);
            break;
    }
}

void ReportEscape(const char* what) {
    StartStderrLine();
    std::fprintf(stderr, "velmark: the filter failed: %s\n", what);
    std::fflush(stderr);
}

}  // namespace

void SetMainDialogFunction(MainDialogFn fn) { g_mainDialog = fn; }

void InstallToolkit(ModuleToolkit* toolkit) { g_toolkit = toolkit != nullptr ? toolkit : &g_consoleToolkit; }

void ShowAboutBox(void* hostWindow) {
    ShowMessage("Quorrel speed lines 1.0.0\nMade by Tervanko for velmark", "About this Plugin",
                kMsgOK | kMsgCentre | kMsgIconInformation, hostWindow);
}

// A null result pointer sends results into a local that is lost on return. The session's pointer
// is cleared at the end so nothing later writes through it.
void PluginMainEntry(int16_t selector, void* record, intptr_t* /*data*/, int16_t* result) {
    HostSession& session = Session();
    int16_t scratch = 0;
    session.result = result != nullptr ? result : &scratch;
    session.SetResult(noErr);
    // About passes an AboutRecord, so it is not kept as a FilterRecord.
    session.filterRecord = selector == filterSelectorAbout ? nullptr : static_cast<FilterRecord*>(record);

    int16_t failure = noErr;
    try {
        g_toolkit->Ensure();
        Dispatch(selector, record);
    } catch (const std::bad_alloc&) {
        ReportEscape("out of memory");
        failure = memFullErr;
    } catch (const std::exception& e) {
        ReportEscape(e.what());
        failure = memFullErr;
    } catch (...) {
        ReportEscape("unknown error");
        failure = memFullErr;
    }
    if (failure != noErr) {
        session.SetResult(failure);
        // Nothing is requested after a failure.
        if (selector == filterSelectorStart && record != nullptr) {
            auto* r = static_cast<FilterRecord*>(record);
            r->inRect = r->outRect = r->maskRect = VRect{0, 0, 0, 0};
        }
    }

    const int16_t outcome = *session.result;
    // The toolkit stays running across successful parameters, prepare, start and continue calls.
    // Shutdown's own exceptions are caught so the entry still never throws.
    if (outcome != noErr || selector == filterSelectorAbout || selector == filterSelectorFinish) {
        try {
            g_toolkit->Shutdown();
        } catch (...) {
            ReportEscape("toolkit shutdown failed");
        }
    }
    session.result = nullptr;
}

}  // namespace velmark
