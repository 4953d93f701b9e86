// The preview render thread of the filter's dialog: one render of the
// effect on a worker thread, reporting by posted events only.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>

#include "engine/effect_renderer.h"

namespace velmark {

// Render progress for the dialog: GetInt() is the per-mille done (0..1000).
// Both events have id 0 and carry the thread's serial in GetExtraLong(), so
// that the owner can tell a render it has already replaced.
wxDECLARE_EVENT(RenderProgressEvent, wxCommandEvent);
// A preview render ran to its end without being cancelled.
wxDECLARE_EVENT(wxEVT_RENDER_FINISHED, wxCommandEvent);

// One preview render on a joinable thread. The thread only reads the
// renderer's parameters and writes its mask; everything it tells the owner
// is posted (queued for the GUI thread), and it never waits for the GUI
// thread, so a join always ends. There are no locks: the flags are atomic.
//
// Lifecycle: construct, Start(), then either Stop() (cancel and join) or
// Finish() (join without cancelling), then delete. At most one exists for
// a renderer at a time; the owner must not change the parameters until the
// join is done.
class wxThreadEx final : public wxThread, private RenderProgressSink {
public:
    // `owner` receives RenderProgressEvent and wxEVT_RENDER_FINISHED; it
    // must outlive the join.
    wxThreadEx(EffectRenderer& renderer, wxEvtHandler* owner, uint32_t serial = 0);
    ~wxThreadEx() override;

    // Creates the system thread (default stack size) and starts it. False
    // when the system refuses; there is then nothing to join.
    bool Start();

    // Sets the thread's and the renderer's cancel flags and waits for the
    // thread to end. The wait is a plain join that runs no event handlers.
    void Stop();
    // Waits for the thread to end without cancelling it.
    void Finish();

    bool Cancelled() const { return cancelled_.load(); }
    // True once the render has run to its end without being cancelled (its
    // lines are all in the mask).
    bool Completed() const { return completed_.load(); }
    uint32_t Serial() const { return serial_; }
    // True from Start() until the render has ended.
    bool Running() const { return running_.load(); }

private:
    ExitCode Entry() override;
    // Called on this thread for every walk position.
    void PostRenderProgress(int perMille) override;
    void Join();
    void Post(wxEventType type, int value);

    std::atomic<bool> cancelled_{false};
    EffectRenderer& renderer_;
    wxEvtHandler* owner_;
    const uint32_t serial_;
    std::atomic<bool> running_{false};
    std::atomic<bool> completed_{false};
    bool started_ = false;
    bool joined_ = false;
    int lastPerMille_ = -1;  // this thread's own
};

}  // namespace velmark
