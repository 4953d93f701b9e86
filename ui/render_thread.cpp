#include "ui/render_thread.h"

namespace velmark {

wxDEFINE_EVENT(RenderProgressEvent, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_RENDER_FINISHED, wxCommandEvent);

wxThreadEx::wxThreadEx(EffectRenderer& renderer, wxEvtHandler* owner, uint32_t serial)
    : wxThread(wxTHREAD_JOINABLE), renderer_(renderer), owner_(owner), serial_(serial) {}

wxThreadEx::~wxThreadEx() {
    // A started thread must never outlive its object.
    if (started_ && !joined_) Stop();
}

bool wxThreadEx::Start() {
    if (Create() != wxTHREAD_NO_ERROR) return false;
    running_.store(true);
    if (wxThread::Run() != wxTHREAD_NO_ERROR) {
        running_.store(false);
        return false;
    }
    started_ = true;
    return true;
}

void wxThreadEx::Stop() {
    cancelled_.store(true);
    renderer_.cancel.store(1);
    Join();
}

void wxThreadEx::Finish() { Join(); }

void wxThreadEx::Join() {
    if (!started_ || joined_) return;
    Wait(wxTHREAD_WAIT_BLOCK);
    joined_ = true;
}

wxThread::ExitCode wxThreadEx::Entry() {
    // A render cancelled before it began does not begin.
    if (!cancelled_.load()) {
        renderer_.progressTarget.store(this);
        bool ended = false;
        try {
            renderer_.Render();
            ended = true;
        } catch (...) {
            // Out of memory in the middle of a render: the preview keeps
            // the lines drawn so far, and the next change tries again.
        }
        // The next render (or the host) reports elsewhere.
        RenderProgressSink* self = this;
        renderer_.progressTarget.compare_exchange_strong(self, nullptr);
        if (ended && !cancelled_.load()) {
            completed_.store(true);
            Post(wxEVT_RENDER_FINISHED, 0);
        }
    }
    running_.store(false);
    return nullptr;
}

void wxThreadEx::PostRenderProgress(int perMille) {
    if (cancelled_.load()) {
        // The render clears the renderer's flag when it starts; a cancel that
        // came just before that is said again here, where the walk looks.
        renderer_.cancel.store(1);
        return;
    }
    // The gauge shows per-mille steps: one event per step is enough.
    if (perMille == lastPerMille_) return;
    lastPerMille_ = perMille;
    Post(RenderProgressEvent, perMille);
}

void wxThreadEx::Post(wxEventType type, int value) {
    auto* event = new wxCommandEvent(type, 0);
    event->SetInt(value);
    event->SetExtraLong(static_cast<long>(serial_));
    wxQueueEvent(owner_, event);
}

}  // namespace velmark
