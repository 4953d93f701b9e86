// Render benchmark of the scene "B4 focus lines": the whole render on one
// and on two fill threads, the share of the outline builder, and the fills
// of the scene's outlines by the engine, by the literal reference fills and
// (antialiased) by cairo. Prints the ratios of the figures measured in this
// one run (each case repeated, its fastest repetition taken).
//
// The scene's outlines are collected once by walking the base path as the
// renderer does (bench/b4_scene.cpp); before anything is timed, filling
// them must give the render's mask byte for byte, and the render must give
// the same mask on one, two and three fill threads, so the outline and fill
// cases measure exactly the render's work. The outline share is the time
// of BuildStrokeOutline for those lines over the time of the whole render.
//
// The renders are timed by the wall clock, and their processor time is that
// of all the process's threads; the single-threaded fills by processor
// time, which does not count the time other processes held the processor.
// On a machine shared with other work the wall-clock figures of the
// threaded render suffer most: the load average is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench/b4_scene.h"
#include "bench/bench_support.h"
#include "engine/effect_renderer.h"
#include "engine/polygon_fill.h"
#include "tests/engine/fill_oracle.h"

#ifdef VELMARK_BENCH_CAIRO
#include <cairo.h>
#endif

namespace velmark::bench {
namespace {

using FillFn = bool (*)(const LineMask&, const DoublePoint*, int);

struct Scene {
    EffectRenderer renderer;
    std::vector<SceneLine> lines;
    long vertices = 0;
    // The result of the last iteration of each fill case.
    std::vector<uint8_t> engineAa, oracleAa, enginePlain, oraclePlain, cairoAa;
};

Scene* g_scene = nullptr;

void FillAll(FillFn fill, std::vector<uint8_t>& bytes) {
    const LineMask mask{bytes.data(), kB4Width, kB4Height, kB4Width};
    for (const SceneLine& line : g_scene->lines) {
        fill(mask, line.outline.data(), static_cast<int>(line.outline.size()));
    }
}

void BM_Render(benchmark::State& state, int threads) {
    g_scene->renderer.renderThreads = threads;
    for (auto _ : state) {
        g_scene->renderer.Render();
        benchmark::ClobberMemory();
    }
}

void BM_BuildOutlines(benchmark::State& state) {
    std::vector<DoublePoint> scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildB4Outlines(g_scene->renderer, g_scene->lines, scratch));
    }
}

// Each iteration fills every outline of the scene into a cleared mask (the
// clearing is not timed).
template <FillFn Fill, std::vector<uint8_t> Scene::*Result>
void BM_Fill(benchmark::State& state) {
    std::vector<uint8_t>& bytes = g_scene->*Result;
    bytes.assign(static_cast<size_t>(kB4Width) * kB4Height, 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(bytes.begin(), bytes.end(), 0);
        state.ResumeTiming();
        FillAll(Fill, bytes);
        benchmark::ClobberMemory();
    }
}

#ifdef VELMARK_BENCH_CAIRO
// The same outlines through cairo: an A8 surface, each outline a path added
// with CAIRO_OPERATOR_ADD under the winding rule, default antialiasing.
void BM_CairoFill(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kB4Width, kB4Height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        state.SkipWithError("cairo surface");
        return;
    }
    cairo_t* cr = cairo_create(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (auto _ : state) {
        state.PauseTiming();
        cairo_surface_flush(surface);
        std::memset(cairo_image_surface_get_data(surface), 0, static_cast<size_t>(stride) * kB4Height);
        cairo_surface_mark_dirty(surface);
        state.ResumeTiming();
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        for (const SceneLine& line : g_scene->lines) {
            const std::vector<DoublePoint>& o = line.outline;
            cairo_move_to(cr, o[0].x, o[0].y);
            for (size_t k = 1; k < o.size(); ++k) cairo_line_to(cr, o[k].x, o[k].y);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
    }
    // Keep the result, row by row without the stride's padding.
    std::vector<uint8_t>& out = g_scene->cairoAa;
    out.resize(static_cast<size_t>(kB4Width) * kB4Height);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < kB4Height; ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * kB4Width, data + static_cast<size_t>(y) * stride, kB4Width);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
#endif

// The cases in the order they run; each repeated, its fastest repetition
// reported (the literal fills, which take seconds, fewer times).
void RegisterCases() {
    const auto add = [](const char* name, void (*fn)(benchmark::State&), int iterations, int repetitions) {
        Fastest(benchmark::RegisterBenchmark(name, fn), repetitions)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    };
    for (const auto& [name, threads] : {std::pair{"BM_Render_1Thread", 1}, std::pair{"BM_Render_2Threads", 2}}) {
        const int t = threads;
        Fastest(benchmark::RegisterBenchmark(name, [t](benchmark::State& state) { BM_Render(state, t); }), 9)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    add("BM_BuildOutlines", &BM_BuildOutlines, 5, 5);
    add("BM_FillAntialiased_Engine", &BM_Fill<FillPolygonAntialiased, &Scene::engineAa>, 1, 9);
#ifdef VELMARK_BENCH_CAIRO
    add("BM_CairoFill", &BM_CairoFill, 1, 9);
#endif
    add("BM_FillAntialiased_Literal", &BM_Fill<oracle::FillPolygonAntialiased, &Scene::oracleAa>, 1, 2);
    add("BM_FillPlain_Engine", &BM_Fill<FillPolygon, &Scene::enginePlain>, 1, 5);
    add("BM_FillPlain_Literal", &BM_Fill<oracle::FillPolygon, &Scene::oraclePlain>, 1, 3);
}

const char* Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || b.empty()) return "not compared (a case did not run)";
    return a == b ? "identical" : "DIFFERENT";
}

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    auto scene = std::make_unique<Scene>();
    g_scene = scene.get();
    if (!SetUpB4Scene(scene->renderer)) return 1;
    // The scene's outlines, checked against a real render: filling them with
    // the engine's fill must give the render's mask byte for byte; and the
    // render gives that mask on one, two and three fill threads.
    const size_t size = static_cast<size_t>(kB4Width) * kB4Height;
    std::vector<uint8_t> rendered;
    for (int threads = 1; threads <= 3; ++threads) {
        scene->renderer.renderThreads = threads;
        scene->renderer.Render();
        const std::vector<uint8_t> mask(scene->renderer.mask.data, scene->renderer.mask.data + size);
        if (threads == 1) {
            rendered = mask;
        } else if (mask != rendered) {
            std::fprintf(stderr, "the render on %d fill threads differs from the render on one\n", threads);
            return 1;
        }
    }
    std::printf("the render gives the same mask byte for byte on 1, 2 and 3 fill threads\n");
    scene->lines = CollectB4Lines(scene->renderer);
    for (const SceneLine& line : scene->lines) scene->vertices += static_cast<long>(line.outline.size());
    std::vector<uint8_t> replay(size, 0);
    FillAll(&FillPolygonAntialiased, replay);
    std::printf("B4 focus lines: %d x %d, %zu lines, %ld outline vertices\n", kB4Width, kB4Height,
                scene->lines.size(), scene->vertices);
    PrintCoverage("render coverage", rendered.data(), size);
    if (scene->lines.empty() || replay != rendered) {
        std::fprintf(stderr, "the collected outlines do not reproduce the render; figures would be meaningless\n");
        return 1;
    }
    std::printf("collected outlines reproduce the render's mask byte for byte\n\n");

    RegisterCases();
    RecordingReporter reporter;
    if (!RunCases(argc, argv, reporter)) return 1;

    struct Figure {
        const char* what;
        const char* name;
    } const figures[] = {
        {"whole render, 1 fill thread", "BM_Render_1Thread"},
        {"whole render, 2 fill threads", "BM_Render_2Threads"},
        {"outline building (the scene's lines)", "BM_BuildOutlines"},
        {"antialiased fill, engine", "BM_FillAntialiased_Engine"},
        {"antialiased fill, literal", "BM_FillAntialiased_Literal"},
        {"antialiased fill, cairo", "BM_CairoFill"},
        {"plain fill, engine", "BM_FillPlain_Engine"},
        {"plain fill, literal", "BM_FillPlain_Literal"},
    };
    std::printf("\nFigures of this run, seconds per iteration (processor, all threads / wall clock):\n");
    for (const Figure& f : figures) {
        std::printf("  %-40s %9.4f / %9.4f\n", f.what, reporter.Seconds(f.name), reporter.WallSeconds(f.name));
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("  load average after the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    const double render1 = reporter.WallSeconds("BM_Render_1Thread");
    const double render2 = reporter.WallSeconds("BM_Render_2Threads");
    const double outlines = reporter.Seconds("BM_BuildOutlines");
    const double aa = reporter.Seconds("BM_FillAntialiased_Engine");
    const double cairo = reporter.Seconds("BM_CairoFill");
    std::printf("Ratios (processor time; the renders by the wall clock):\n");
    PrintRatio("cairo fill / whole render on 2 fill threads", cairo, render2, true, 5);
    PrintRatio("cairo fill / whole render on 1 fill thread", cairo, render1, true, 3);
    PrintRatio("whole render: 1 fill thread / 2 fill threads", render1, render2, true, 1.6);
    PrintRatio("antialiased fill: cairo / engine", cairo, aa, true, 3);
    PrintRatio("antialiased fill: literal / engine", reporter.Seconds("BM_FillAntialiased_Literal"), aa, true, 10);
    PrintRatio("plain fill: literal / engine", reporter.Seconds("BM_FillPlain_Literal"),
               reporter.Seconds("BM_FillPlain_Engine"), true, 3);
    PrintRatio("outline building / whole render on 1 fill thread", outlines, render1, false, 0.25);

    std::printf("Results:\n");
    std::printf("  antialiased engine vs literal: %s\n", Same(scene->engineAa, scene->oracleAa));
    std::printf("  plain engine vs literal: %s\n", Same(scene->enginePlain, scene->oraclePlain));
    std::printf("  antialiased engine vs render: %s\n", Same(scene->engineAa, rendered));
    if (!scene->cairoAa.empty() && !scene->engineAa.empty()) {
        size_t equal = 0, near = 0;
        long long diff = 0;
        for (size_t i = 0; i < size; ++i) {
            const int d = std::abs(int(scene->cairoAa[i]) - int(scene->engineAa[i]));
            equal += d == 0;
            near += d <= 16;
            diff += d;
        }
        std::printf("  cairo vs engine: %.2f %% equal, %.2f %% within 16, mean difference %.3f\n",
                    100.0 * equal / size, 100.0 * near / size, double(diff) / size);
    }
    return 0;
}
