// Renders on several fill threads: the same mask as on one thread for any
// thread count and band height; a preview render on a worker thread while
// another thread reads the mask, then cancel and join, as the dialog does.
// Run under ThreadSanitizer by the sanitizer script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/effect_renderer.h"

namespace velmark {
namespace {

struct CountingSink : RenderProgressSink {
    std::atomic<int> posts{0};
    void PostRenderProgress(int) override { ++posts; }
};

std::vector<uint8_t> MaskBytes(const EffectRenderer& r) {
    return std::vector<uint8_t>(r.maskBuffer.get(), r.maskBuffer.get() + r.maskSize);
}

TEST(RenderThreads, AnyThreadCountAndBandHeightGiveTheSameMask) {
    struct Scene {
        const char* what;
        int width, height;
        std::function<void(EffectParams&)> set;
    } scenes[] = {
        {"focus lines, antialiased", 300, 420, [](EffectParams& p) {
             p.layout.SetCircleDefaults();
             p.direction = 0;
             p.space = 3;
             p.length = 260;
             p.thickness = 9;
             p.minThickness = 30;
             p.antialias = 1;
             p.nib = 1;
         }},
        {"focus lines, plain, both sides", 257, 199, [](EffectParams& p) {
             p.layout.SetCircleDefaults();
             p.direction = 2;
             p.space = 4;
             p.length = 180;
             p.antialias = 0;
         }},
        {"default lines from the left edge, sticking and wavering", 333, 261, [](EffectParams& p) {
             p.space = 2;
             p.sticking = 40;
             p.wavering = 3;
             p.antialias = 1;
         }},
        {"thick lines far past the mask", 120, 97, [](EffectParams& p) {
             p.layout.SetCircleDefaults();
             p.layout.points[1] = {160, 160};
             p.direction = 0;
             p.thickness = 60;
             p.height = 300;
             p.length = 500;
             p.space = 7;
             p.antialias = 1;
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        EffectRenderer r;
        ASSERT_TRUE(r.AllocateMask(ImageRect{0, 0, scene.height, scene.width}));
        scene.set(r.params);
        r.renderThreads = 1;
        r.Render(42);
        const std::vector<uint8_t> single = MaskBytes(r);
        long covered = 0;
        for (uint8_t b : single) covered += b != 0;
        EXPECT_GT(covered, scene.width * scene.height / 50) << "the scene should draw";
        struct Split {
            int threads, bandRows;
        } const splits[] = {{2, 0}, {2, 1}, {3, 5}, {4, 32}, {7, 2}, {0, 0}};
        for (const Split& split : splits) {
            r.renderThreads = split.threads;
            r.renderBandRows = split.bandRows;
            std::memset(r.maskBuffer.get(), 0x5A, r.maskSize);  // the render clears it
            r.Render(42);
            EXPECT_EQ(MaskBytes(r), single) << split.threads << " threads, bands of " << split.bandRows << " rows";
        }
    }
}

TEST(RenderThreads, WorkerRendersWhileTheMaskIsReadThenCancelsAndJoins) {
    EffectRenderer renderer;
    ASSERT_TRUE(renderer.AllocateMask(ImageRect{0, 0, 240, 320}));
    renderer.params.layout.SetCircleDefaults();
    renderer.params.direction = 0;  // towards the centre, into the image
    renderer.params.space = 2;
    renderer.params.length = 150;
    for (int run = 0; run < 12; ++run) {
        renderer.params.antialias = run % 2;
        renderer.renderThreads = 1 + run % 3;
        renderer.renderBandRows = run % 4 == 0 ? 3 : 0;
        CountingSink sink;
        renderer.progressTarget = &sink;
        std::atomic<bool> stopReading{false};
        std::atomic<long> seen{0};
        std::thread worker([&] { renderer.Render(static_cast<uint32_t>(run)); });
        std::thread reader([&] {
            // What the preview does: read coverage bytes while they change.
            while (!stopReading.load()) {
                long sum = 0;
                for (int i = 0; i < renderer.maskSize; i += 7) sum += LoadMaskByte(renderer.mask.data + i);
                seen += sum > 0;
            }
        });
        while (sink.posts.load() < 5 + run * 3) std::this_thread::yield();
        renderer.cancel = 1;
        worker.join();
        stopReading = true;
        reader.join();
        renderer.progressTarget = nullptr;
        EXPECT_GE(sink.posts.load(), 5 + run * 3);
    }
    // After the last cancel a full render on this thread completes.
    renderer.Render(1);
    long covered = 0;
    for (int i = 0; i < renderer.maskSize; ++i) covered += renderer.maskBuffer[i] != 0;
    EXPECT_GT(covered, 1000);
}

// A cancel while the fill threads still have lines to draw: Render returns
// soon, and the next render draws the whole scene again.
TEST(RenderThreads, CancelStopsTheFillThreadsWithLinesStillQueued) {
    EffectRenderer r;
    ASSERT_TRUE(r.AllocateMask(ImageRect{0, 0, 900, 700}));
    r.params.layout.SetCircleDefaults();
    r.params.direction = 0;
    r.params.space = 1;
    r.params.length = 900;
    r.params.thickness = 30;
    r.params.antialias = 1;
    r.renderThreads = 1;
    r.Render(5);
    const std::vector<uint8_t> whole = MaskBytes(r);
    r.renderThreads = 3;
    for (int wait : {0, 1, 3}) {
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            r.cancel = 1;
        });
        r.Render(5);
        canceller.join();
    }
    r.Render(5);
    EXPECT_EQ(MaskBytes(r), whole);
}

}  // namespace
}  // namespace velmark
