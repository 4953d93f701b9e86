// The dialog's preview render thread with the toolkit's base layer (no
// display): what it posts, a join that lets it finish, a stop at any moment,
// and its end with its object.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/app.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/effect_renderer.h"
#include "ui/render_thread.h"
#include "ui/toolkit.h"

namespace velmark {
namespace {

// Collects what the thread posts, as the dialog receives it.
class Owner : public wxEvtHandler {
public:
    Owner() {
        Bind(RenderProgressEvent, [this](wxCommandEvent& e) {
            progress.push_back(e.GetInt());
            serials.push_back(e.GetExtraLong());
        });
        Bind(wxEVT_RENDER_FINISHED, [this](wxCommandEvent& e) {
            ++finished;
            serials.push_back(e.GetExtraLong());
        });
    }
    // Handles what was posted so far.
    void Deliver() { wxTheApp->ProcessPendingEvents(); }

    std::vector<int> progress;
    std::vector<long> serials;
    int finished = 0;
};

class RenderThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(renderer_.AllocateMask(ImageRect{0, 0, 400, 600}));
        renderer_.params.layout.SetCircleDefaults();
        renderer_.params.direction = 0;
        renderer_.params.space = 2;
        renderer_.params.length = 400;
        renderer_.params.antialias = 1;
    }
    // The mask of a whole render of the same settings on this thread.
    std::vector<uint8_t> WholeRender(uint32_t seed) {
        EffectRenderer whole;
        EXPECT_TRUE(whole.AllocateMask(ImageRect{0, 0, renderer_.height, renderer_.width}));
        whole.params = renderer_.params;
        whole.Render(seed);
        return std::vector<uint8_t>(whole.maskBuffer.get(), whole.maskBuffer.get() + whole.maskSize);
    }
    std::vector<uint8_t> Mask() const {
        return std::vector<uint8_t>(renderer_.maskBuffer.get(), renderer_.maskBuffer.get() + renderer_.maskSize);
    }

    EffectRenderer renderer_;
    Owner owner_;
};

TEST_F(RenderThread, ARenderToItsEndReportsItsProgressAndItsEnd) {
    ::setenv("VELMARK_SEED", "31", 1);
    wxThreadEx thread(renderer_, &owner_, 7);
    ASSERT_TRUE(thread.Start());
    thread.Finish();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.Cancelled());
    EXPECT_EQ(renderer_.progressTarget.load(), nullptr) << "the next render reports elsewhere";
    owner_.Deliver();
    EXPECT_EQ(owner_.finished, 1);
    ASSERT_GT(owner_.progress.size(), 10u);
    EXPECT_LE(owner_.progress.size(), 1001u) << "one event per step of the gauge";
    EXPECT_TRUE(std::is_sorted(owner_.progress.begin(), owner_.progress.end()));
    EXPECT_GE(owner_.progress.front(), 0);
    EXPECT_LE(owner_.progress.back(), 1000);
    EXPECT_GT(owner_.progress.back(), 900);
    for (long serial : owner_.serials) EXPECT_EQ(serial, 7);
    EXPECT_EQ(Mask(), WholeRender(31));
    ::unsetenv("VELMARK_SEED");
}

// Stopped at any moment of its first 20 ms (a small part of this render),
// from right after the start on, the thread ends without finishing the
// render and without reporting an end; the mask holds what was drawn so
// far.
TEST_F(RenderThread, AStopAtAnyMomentEndsTheRenderEarly) {
    ::setenv("VELMARK_SEED", "5", 1);
    ASSERT_TRUE(renderer_.AllocateMask(ImageRect{0, 0, 2400, 3200}));
    renderer_.params.space = 1;
    renderer_.params.length = 3000;
    const std::vector<uint8_t> whole = WholeRender(5);
    std::mt19937 random(11);
    for (int run = 0; run < 40; ++run) {
        std::memset(renderer_.maskBuffer.get(), 0, static_cast<size_t>(renderer_.maskSize));
        owner_.finished = 0;
        wxThreadEx thread(renderer_, &owner_, static_cast<uint32_t>(run));
        ASSERT_TRUE(thread.Start());
        const int micros = run < 10 ? run * 20 : std::uniform_int_distribution<int>(0, 20000)(random);
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        thread.Stop();
        EXPECT_FALSE(thread.Running()) << run;
        EXPECT_TRUE(thread.Cancelled()) << run;
        EXPECT_EQ(renderer_.cancel.load(), 1) << run;
        owner_.Deliver();
        EXPECT_EQ(owner_.finished, 0) << run << ": a stopped render reports no end";
        EXPECT_NE(Mask(), whole) << run << ": the render did not run to its end";
    }
    ::unsetenv("VELMARK_SEED");
}

TEST_F(RenderThread, ItsObjectNeverOutlivesTheThread) {
    ASSERT_TRUE(renderer_.AllocateMask(ImageRect{0, 0, 2400, 3200}));  // a render of about a second
    renderer_.params.space = 1;
    renderer_.params.length = 3000;
    {
        wxThreadEx thread(renderer_, &owner_);
        ASSERT_TRUE(thread.Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }  // stopped and joined here
    EXPECT_EQ(renderer_.cancel.load(), 1);
    EXPECT_EQ(renderer_.progressTarget.load(), nullptr);
    owner_.Deliver();
    EXPECT_EQ(owner_.finished, 0);
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The toolkit's threads and queues, without a display.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    velmark::EnsureToolkit();
    const int result = RUN_ALL_TESTS();
    velmark::ShutdownToolkit();
    return result;
}
