// A preview render on a worker thread while another thread reads the mask,
// then cancel and join, as the dialog does; repeated. Run under
// ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/effect_renderer.h"

namespace velmark {
namespace {

struct CountingSink : RenderProgressSink {
    std::atomic<int> posts{0};
    void PostRenderProgress(int) override { ++posts; }
};

TEST(RenderThreads, WorkerRendersWhileTheMaskIsReadThenCancelsAndJoins) {
    EffectRenderer renderer;
    ASSERT_TRUE(renderer.AllocateMask(ImageRect{0, 0, 240, 320}));
    renderer.params.layout.SetCircleDefaults();
    renderer.params.direction = 0;  // towards the centre, into the image
    renderer.params.space = 2;
    renderer.params.length = 150;
    for (int run = 0; run < 12; ++run) {
        renderer.params.antialias = run % 2;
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

}  // namespace
}  // namespace velmark
