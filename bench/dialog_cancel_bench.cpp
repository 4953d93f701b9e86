// How soon the dialog's preview render stops when a setting changes: on the
// scene "B4 focus lines", the dialog's render thread (wxThreadEx) is started
// and, at a random moment of its run (drawn from a fixed seed over the
// length of an uncancelled render, the moment right after the start
// included), stopped as the dialog stops it: both cancel flags set, then a
// plain join. Measured by the wall clock from setting the flags to the end
// of the join. Prints the worst and the median delay against the goal of
// 20 ms, so that a moved slider never stalls the dialog.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/b4_scene.h"
#include "bench/bench_support.h"
#include "engine/effect_renderer.h"
#include "ui/render_thread.h"
#include "ui/toolkit.h"

namespace velmark::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoments = 60;

struct Setup {
    EffectRenderer renderer;
    // Receives the thread's events as the dialog would (they are queued and
    // never handled here).
    wxEvtHandler owner;
    double renderSeconds = 0;
    std::mt19937 random{20261213};
    std::vector<double> delays;
    std::vector<std::pair<double, double>> moments;  // (delay, when after the start), seconds
    uint32_t serial = 0;
};

Setup* g_setup = nullptr;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DialogRenderCancel(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        const double wait = std::uniform_real_distribution<double>(0, s.renderSeconds)(s.random);
        wxThreadEx thread(s.renderer, &s.owner, ++s.serial);
        if (!thread.Start()) {
            state.SkipWithError("the render thread did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        const Clock::time_point moment = Clock::now();
        thread.Stop();
        const double delay = Seconds(Clock::now() - moment);
        state.SetIterationTime(delay);
        s.delays.push_back(delay);
        s.moments.emplace_back(delay, wait);
    }
}

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    // The toolkit's threads and events; no window is made.
    EnsureToolkit();
    auto setup = std::make_unique<Setup>();
    g_setup = setup.get();
    if (!SetUpB4Scene(setup->renderer)) return 1;
    {
        // The length of an uncancelled render on the dialog's thread.
        wxThreadEx thread(setup->renderer, &setup->owner, ++setup->serial);
        const Clock::time_point start = Clock::now();
        if (!thread.Start()) return 1;
        thread.Finish();
        setup->renderSeconds = Seconds(Clock::now() - start);
    }
    std::printf("uncancelled preview render of the B4 scene: %.1f ms; %d random moments\n\n",
                setup->renderSeconds * 1e3, kMoments);

    benchmark::RegisterBenchmark("BM_DialogRenderCancel", &BM_DialogRenderCancel)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kMoments)
        ->UseManualTime();
    RecordingReporter reporter;
    if (!RunCases(argc, argv, reporter)) return 1;

    std::vector<double> d = setup->delays;
    if (d.empty()) {
        std::printf("\nno moments measured\n");
        return 1;
    }
    std::sort(d.begin(), d.end());
    const double worst = d.back(), median = d[d.size() / 2];
    std::printf("\nDelay from the dialog's cancel to the end of the render thread's join:\n");
    std::printf("  worst %7.2f ms, median %7.2f ms over %zu moments   goal worst <= 20 ms: %s\n", worst * 1e3,
                median * 1e3, d.size(), worst <= 0.020 ? "met" : "MISSED");
    std::sort(setup->moments.rbegin(), setup->moments.rend());
    std::printf("  the slowest stops:");
    for (size_t i = 0; i < std::min<size_t>(5, setup->moments.size()); ++i)
        std::printf(" %.2f ms (at %.1f ms)", setup->moments[i].first * 1e3, setup->moments[i].second * 1e3);
    std::printf("\n");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("  load average after the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    setup.reset();
    ShutdownToolkit();
    return 0;
}
