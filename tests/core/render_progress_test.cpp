// A render that the host drives reports to the host's callbacks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/effect_renderer.h"
#include "host/host_session.h"
#include "host/image_exchange.h"

namespace velmark {
namespace {

struct HostCalls {
    std::vector<std::pair<int, int>> progress;
    int aborts = 0;
    int abortAt = -1;
} g_host;

TEST(Render, ReportsToTheHostAndHonoursItsAbort) {
    FilterRecord record{};
    record.progressProc = [](int32_t d, int32_t t) { g_host.progress.push_back({d, t}); };
    record.abortProc = [] { return Boolean8(++g_host.aborts == g_host.abortAt); };
    record.processEvent = [](void*) {};
    Session().filterRecord = &record;

    auto r = std::make_unique<EffectRenderer>();
    ASSERT_TRUE(r->AllocateMask(ImageRect{0, 0, 300, 100}));
    r->hostProgress = &HostRenderProgress;
    // The walk's own reports only: on fill threads the host is also asked
    // again while the walk waits for them, as often as the waiting lasts.
    r->renderThreads = 1;
    g_host = HostCalls{};
    r->Render(1);
    EXPECT_EQ(g_host.progress.size(), 30u) << "every position but the first (done 0)";
    EXPECT_EQ(g_host.progress.back(), (std::pair<int, int>{300, 300}));
    EXPECT_EQ(g_host.aborts, 31);

    g_host = HostCalls{};
    g_host.abortAt = 3;
    int lines = 0;
    r->cancel = 0;
    r->WalkLines(1, [&](const LinePlacement&) { ++lines; });
    EXPECT_EQ(lines, 2);

    // Without processEvent the host is neither told nor asked.
    record.processEvent = nullptr;
    g_host = HostCalls{};
    r->Render(1);
    EXPECT_TRUE(g_host.progress.empty());
    EXPECT_EQ(g_host.aborts, 0);
    Session().filterRecord = nullptr;
}

}  // namespace
}  // namespace velmark
