// How soon a cancel takes effect on the scene "B4 focus lines": the render
// on two fill threads cancelled by the dialog (its `cancel` flag, with a
// progress sink as the dialog sets one) and by the host (its abort test
// answers true from a chosen moment on), and the composite of the scene's
// coverage into a page-sized RGBA layer on two threads, aborted by the
// host. Each iteration cancels at a random moment of the whole run (the
// moments drawn from a fixed seed over the length of an uncancelled run)
// and measures, by the wall clock, the time from that moment until Render
// or WriteImage has returned with every thread joined. Prints the worst
// and the median delay of each case against the goal of 20 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/b4_scene.h"
#include "bench/bench_support.h"
#include "engine/effect_renderer.h"
#include "host/image_exchange.h"

namespace velmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoments = 40;
constexpr int kThreads = 2;

struct Setup {
    EffectRenderer renderer;
    std::vector<uint8_t> layer;
    double renderSeconds = 0;     // an uncancelled render
    double compositeSeconds = 0;  // an uncancelled composite
    std::mt19937 random{20261212};
    std::vector<double> delays[3];  // seconds, per case
};

Setup* g_setup = nullptr;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double RandomDelay(double whole) { return std::uniform_real_distribution<double>(0, whole)(g_setup->random); }

// The dialog's sink: notes that the render has begun.
struct StartSink : RenderProgressSink {
    std::atomic<bool> started{false};
    void PostRenderProgress(int) override { started.store(true); }
};

// The host's abort test: true from the deadline on (set once the first
// call has been made, so that the moments count from the start of the run).
struct HostAbort {
    static inline std::atomic<int64_t> deadline{0};  // Clock ticks; 0: not yet armed
    static inline double delay = 0;
    static Boolean8 Abort() {
        const int64_t now = Clock::now().time_since_epoch().count();
        int64_t armed = deadline.load();
        if (armed == 0) {
            armed = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)).count();
            deadline.store(armed);
        }
        return now >= armed ? 1 : 0;
    }
    static void Progress(int32_t, int32_t) {}
    static void Arm(double seconds) {
        delay = seconds;
        deadline.store(0);
    }
    // The moment the abort was asked for.
    static Clock::time_point Moment() { return Clock::time_point(Clock::duration(deadline.load())); }
};

void Record(benchmark::State& state, int which, double delay) {
    state.SetIterationTime(delay);
    g_setup->delays[which].push_back(delay);
}

void BM_RenderDialogCancel(benchmark::State& state) {
    EffectRenderer& r = g_setup->renderer;
    r.renderThreads = kThreads;
    for (auto _ : state) {
        StartSink sink;
        r.progressTarget = &sink;
        const double wait = RandomDelay(g_setup->renderSeconds);
        std::atomic<int64_t> cancelled{0};
        std::thread canceller([&] {
            while (!sink.started.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            cancelled.store(Clock::now().time_since_epoch().count());
            r.cancel = 1;
        });
        r.Render();
        const Clock::time_point end = Clock::now();
        canceller.join();
        r.progressTarget = nullptr;
        const Clock::time_point moment{Clock::duration(cancelled.load())};
        // A cancel after the render had ended costs nothing.
        Record(state, 0, std::max(0.0, Seconds(end - moment)));
    }
}

void BM_RenderHostAbort(benchmark::State& state) {
    EffectRenderer& r = g_setup->renderer;
    r.renderThreads = kThreads;
    r.hostProgress = [](int32_t, int32_t) { return HostAbort::Abort() != 0; };
    for (auto _ : state) {
        HostAbort::Arm(RandomDelay(g_setup->renderSeconds));
        r.Render();
        const Clock::time_point end = Clock::now();
        Record(state, 1, std::max(0.0, Seconds(end - HostAbort::Moment())));
    }
    r.hostProgress = nullptr;
}

// The host's request for one continue call over the whole page.
void Request(FilterRecord& r) {
    const VRect page{0, 0, kB4Height, kB4Width};
    r.filterRect = page;
    r.inRect = page;
    r.outRect = page;
    r.planes = 4;
    r.inLayerPlanes = 3;
    r.inTransparencyMask = 1;
    r.outData = g_setup->layer.data();
    r.outRowBytes = kB4Width * 4;
    r.outColumnBytes = 4;
    r.progressProc = &HostAbort::Progress;
    r.abortProc = &HostAbort::Abort;
    r.foreColor[0] = 20;
    r.foreColor[1] = 40;
    r.foreColor[2] = 200;
}

void BM_CompositeHostAbort(benchmark::State& state) {
    EffectRenderer& r = g_setup->renderer;
    r.renderThreads = kThreads;
    r.Render();  // the whole scene's coverage again, after the cancelled renders
    for (auto _ : state) {
        FilterRecord record{};
        Request(record);
        HostAbort::Arm(RandomDelay(g_setup->compositeSeconds));
        WriteImage(record, r);
        const Clock::time_point end = Clock::now();
        Record(state, 2, std::max(0.0, Seconds(end - HostAbort::Moment())));
    }
}

void RegisterCases() {
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(kMoments)->UseManualTime();
    };
    add("BM_RenderDialogCancel", &BM_RenderDialogCancel);
    add("BM_RenderHostAbort", &BM_RenderHostAbort);
    add("BM_CompositeHostAbort", &BM_CompositeHostAbort);
}

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    auto setup = std::make_unique<Setup>();
    g_setup = setup.get();
    if (!SetUpB4Scene(setup->renderer)) return 1;
    setup->layer.assign(static_cast<size_t>(kB4Width) * kB4Height * 4, 0);
    for (size_t i = 0; i < setup->layer.size(); ++i) setup->layer[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    // The length of uncancelled runs, over which the moments are drawn.
    setup->renderer.renderThreads = kThreads;
    Clock::time_point t = Clock::now();
    setup->renderer.Render();
    setup->renderSeconds = Seconds(Clock::now() - t);
    FilterRecord record{};
    Request(record);
    record.abortProc = nullptr;
    t = Clock::now();
    WriteImage(record, setup->renderer);
    setup->compositeSeconds = Seconds(Clock::now() - t);
    std::printf("uncancelled on %d threads: render %.1f ms, composite %.1f ms; %d random moments each\n\n", kThreads,
                setup->renderSeconds * 1e3, setup->compositeSeconds * 1e3, kMoments);

    RegisterCases();
    RecordingReporter reporter;
    if (!RunCases(argc, argv, reporter)) return 1;

    const char* what[3] = {"render, the dialog's cancel", "render, the host's abort", "composite, the host's abort"};
    std::printf("\nDelay from the cancel to the return with every thread joined (%d threads):\n", kThreads);
    bool met = true;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> d = setup->delays[k];
        if (d.empty()) {
            std::printf("  %-32s n/a (the case did not run)\n", what[k]);
            continue;
        }
        std::sort(d.begin(), d.end());
        const double worst = d.back(), median = d[d.size() / 2];
        // The next worst show whether the worst stands alone (a thread of
        // this shared machine kept waiting) or the cancel is slow as such.
        const double second = d.size() > 1 ? d[d.size() - 2] : worst, third = d.size() > 2 ? d[d.size() - 3] : second;
        std::printf("  %-32s worst %7.2f ms (then %.2f, %.2f), median %7.2f ms over %zu moments   goal <= 20 ms: %s\n",
                    what[k], worst * 1e3, second * 1e3, third * 1e3, median * 1e3, d.size(),
                    worst <= 0.020 ? "met" : "MISSED");
        met = met && worst <= 0.020;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("  load average after the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
