// The composite of the line coverage into the host's layer (WriteImage) over
// a B4 page at 600 dpi, RGBA with the transparency plane last, against a
// memcpy of the same buffer: on one and on two threads, with the coverage of
// the real render of the scene "B4 focus lines" and with a mask that is full
// everywhere. Also the page as velmark-host hands it over from an RGB file
// (three planes, no transparency) against a memcpy of that layer. Prints composite / memcpy from the same run (each case
// repeated, its fastest repetition taken; all cases timed by the wall
// clock, their processor time that of all the process's threads). Before timing, WriteImage's result on one,
// two and three threads is checked against CompositePixel pixel by pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/b4_scene.h"
#include "bench/bench_support.h"
#include "engine/effect_renderer.h"
#include "host/image_exchange.h"

namespace velmark::bench {
namespace {

constexpr int kPlanes = 4;
constexpr size_t kLayerBytes = static_cast<size_t>(kB4Width) * kB4Height * kPlanes;
constexpr int kRgbPlanes = 3;
constexpr size_t kRgbLayerBytes = static_cast<size_t>(kB4Width) * kB4Height * kRgbPlanes;

struct Setup {
    EffectRenderer renderer;  // holds the coverage mask of the scene's render
    EffectRenderer full;      // a mask that is 255 everywhere
    std::vector<uint8_t> layer;
    std::vector<uint8_t> copy;
    std::vector<uint8_t> rgbLayer;  // the same page as three planes
    std::vector<uint8_t> rgbCopy;
    FilterRecord record{};
};

Setup* g_setup = nullptr;
int32_t g_progressCalls = 0;

void CountProgress(int32_t, int32_t) { ++g_progressCalls; }
Boolean8 NeverAbort() { return 0; }

// The host's request for one continue call over the whole page (four
// planes: RGB and transparency; three: RGB alone).
void Request(FilterRecord& r, uint8_t* data, int planes = kPlanes) {
    const VRect page{0, 0, kB4Height, kB4Width};
    r.filterRect = page;
    r.inRect = page;
    r.outRect = page;
    r.planes = static_cast<int16_t>(planes);
    r.inLayerPlanes = 3;
    r.inTransparencyMask = planes == 4 ? 1 : 0;
    r.outData = data;
    r.outRowBytes = kB4Width * planes;
    r.outColumnBytes = static_cast<int16_t>(planes);
    r.progressProc = &CountProgress;
    r.abortProc = &NeverAbort;
    const uint8_t colour[4] = {20, 40, 200, 0};
    std::memcpy(r.foreColor, colour, 4);
}

void BM_WriteImage(benchmark::State& state, int threads, bool full, int planes) {
    EffectRenderer& renderer = full ? g_setup->full : g_setup->renderer;
    renderer.renderThreads = threads;
    std::vector<uint8_t>& layer = planes == kPlanes ? g_setup->layer : g_setup->rgbLayer;
    for (auto _ : state) {
        Request(g_setup->record, layer.data(), planes);  // WriteImage clears the rectangles
        benchmark::DoNotOptimize(WriteImage(g_setup->record, renderer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(layer.size()));
}

void BM_Memcpy(benchmark::State& state, int planes) {
    const std::vector<uint8_t>& layer = planes == kPlanes ? g_setup->layer : g_setup->rgbLayer;
    std::vector<uint8_t>& copy = planes == kPlanes ? g_setup->copy : g_setup->rgbCopy;
    for (auto _ : state) {
        std::memcpy(copy.data(), layer.data(), layer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(layer.size()));
}

// Each case repeated, its fastest repetition reported.
void RegisterCases() {
    struct Case {
        const char* name;
        int threads;
        bool full;
        int planes;
    } const cases[] = {
        {"BM_WriteImage_1Thread", 1, false, kPlanes},
        {"BM_WriteImage_2Threads", 2, false, kPlanes},
        {"BM_WriteImage_FullMask_1Thread", 1, true, kPlanes},
        {"BM_WriteImage_FullMask_2Threads", 2, true, kPlanes},
        {"BM_WriteImage_Rgb_1Thread", 1, false, kRgbPlanes},
        {"BM_WriteImage_Rgb_2Threads", 2, false, kRgbPlanes},
    };
    for (const Case& c : cases) {
        const int threads = c.threads;
        const bool full = c.full;
        const int planes = c.planes;
        Fastest(benchmark::RegisterBenchmark(c.name, [threads, full, planes](benchmark::State& state) {
                    BM_WriteImage(state, threads, full, planes);
                }),
                7)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    for (const int planes : {kPlanes, kRgbPlanes}) {
        Fastest(benchmark::RegisterBenchmark(planes == kPlanes ? "BM_Memcpy" : "BM_Memcpy_Rgb",
                                             [planes](benchmark::State& state) { BM_Memcpy(state, planes); }),
                7)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20)
            ->UseRealTime();
    }
}

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    auto setup = std::make_unique<Setup>();
    g_setup = setup.get();
    // Speed-line coverage from the real renderer: the scene "B4 focus lines".
    if (!SetUpB4Scene(setup->renderer)) return 1;
    setup->renderer.Render();
    const uint8_t* mask = setup->renderer.maskBuffer.get();
    const size_t pixels = static_cast<size_t>(kB4Width) * kB4Height;
    // A layer of varied colour and transparency (fully transparent, opaque
    // and partly transparent areas).
    setup->layer.resize(kLayerBytes);
    for (int y = 0; y < kB4Height; ++y) {
        uint8_t* row = setup->layer.data() + static_cast<size_t>(y) * kB4Width * kPlanes;
        for (int x = 0; x < kB4Width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x * 7);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 3);
            row[x * 4 + 2] = static_cast<uint8_t>(x ^ y);
            row[x * 4 + 3] = y < kB4Height / 3 ? 255 : (y < 2 * kB4Height / 3 ? static_cast<uint8_t>(x + y) : 0);
        }
    }
    setup->copy.assign(kLayerBytes, 1);  // touched, so the copy does not pay for first faults
    // The RGB page: the same colours, no transparency.
    setup->rgbLayer.resize(kRgbLayerBytes);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&setup->rgbLayer[i * 3], &setup->layer[i * 4], 3);
    setup->rgbCopy.assign(kRgbLayerBytes, 1);
    std::printf("layer %d x %d x %d planes (%.1f MB); RGB page %.1f MB\n", kB4Width, kB4Height, kPlanes,
                kLayerBytes / 1e6, kRgbLayerBytes / 1e6);
    PrintCoverage("coverage from the B4 focus lines render", mask, pixels);
    std::printf("\n");

    // The composite must give what CompositePixel gives pixel by pixel,
    // without a selection and through one (bands of none, full and graded
    // selection).
    std::vector<uint8_t> selection(pixels);
    for (int y = 0; y < kB4Height; ++y) {
        for (int x = 0; x < kB4Width; ++x) {
            const int band = (x / 700 + y / 900) % 3;
            selection[static_cast<size_t>(y) * kB4Width + x] =
                band == 0 ? 0 : (band == 1 ? 255 : static_cast<uint8_t>(x * 3 + y));
        }
    }
    for (const int planes : {kPlanes, kRgbPlanes})
    for (const bool selected : {false, true}) {
        const std::vector<uint8_t>& source = planes == kPlanes ? setup->layer : setup->rgbLayer;
        std::vector<uint8_t> expected = source, actual;
        FilterRecord record{};
        Request(record, expected.data(), planes);
        PixelTarget target;
        target.width = kB4Width;
        target.height = kB4Height;
        target.rowStride = kB4Width * planes;
        target.columnStride = planes;
        target.planes = planes;
        target.alphaPlane = planes == kPlanes ? 3 : -1;
        std::memcpy(target.colour, record.foreColor, 4);
        target.data = expected.data();
        for (int y = 0; y < kB4Height; ++y) {
            for (int x = 0; x < kB4Width; ++x) {
                const size_t i = static_cast<size_t>(y) * kB4Width + x;
                const int c = selected ? mask[i] + selection[i] - 255 : mask[i];
                CompositePixel(x, y, c, target);
            }
        }
        setup->renderer.selectionMask = selected ? selection.data() : nullptr;
        setup->renderer.selectionRowBytes = selected ? kB4Width : 0;
        for (int threads = 1; threads <= 3; ++threads) {
            actual = source;
            setup->renderer.renderThreads = threads;
            Request(record, actual.data(), planes);
            const int16_t result = WriteImage(record, setup->renderer);
            const bool same = result == noErr && actual == expected;
            std::printf("WriteImage on %d thread%s over the %s layer %s: %s CompositePixel pixel by pixel\n",
                        threads, threads == 1 ? "" : "s", planes == kPlanes ? "RGBA" : "RGB",
                        selected ? "through a selection" : "without a selection", same ? "matches" : "DOES NOT MATCH");
            if (!same) return 1;
        }
    }
    setup->renderer.selectionMask = nullptr;
    setup->renderer.selectionRowBytes = 0;
    std::printf("\n");

    if (!setup->full.AllocateMask(ImageRect{0, 0, kB4Height, kB4Width})) {
        std::fprintf(stderr, "cannot allocate the %d x %d mask\n", kB4Width, kB4Height);
        return 1;
    }
    std::memset(setup->full.maskBuffer.get(), 255, pixels);

    RegisterCases();
    RecordingReporter reporter;
    if (!RunCases(argc, argv, reporter)) return 1;
    struct Figure {
        const char* what;
        const char* name;
    } const figures[] = {
        {"WriteImage, scene's coverage, 1 thread", "BM_WriteImage_1Thread"},
        {"WriteImage, scene's coverage, 2 threads", "BM_WriteImage_2Threads"},
        {"WriteImage, full mask, 1 thread", "BM_WriteImage_FullMask_1Thread"},
        {"WriteImage, full mask, 2 threads", "BM_WriteImage_FullMask_2Threads"},
        {"memcpy of the layer", "BM_Memcpy"},
        {"WriteImage, RGB page, 1 thread", "BM_WriteImage_Rgb_1Thread"},
        {"WriteImage, RGB page, 2 threads", "BM_WriteImage_Rgb_2Threads"},
        {"memcpy of the RGB layer", "BM_Memcpy_Rgb"},
    };
    std::printf("\nFigures of this run, seconds per iteration (processor, all threads / wall clock):\n");
    for (const Figure& f : figures) {
        std::printf("  %-44s %9.4f / %9.4f\n", f.what, reporter.Seconds(f.name), reporter.WallSeconds(f.name));
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("  load average after the run: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    const double copy = reporter.WallSeconds("BM_Memcpy");
    std::printf("Ratios of wall-clock time:\n");
    PrintRatio("WriteImage, 2 threads / memcpy of the layer", reporter.WallSeconds("BM_WriteImage_2Threads"), copy,
               false, 1);
    PrintRatio("WriteImage, 1 thread / memcpy of the layer", reporter.WallSeconds("BM_WriteImage_1Thread"), copy,
               false, 1);
    PrintRatio("WriteImage, full mask, 2 threads / memcpy", reporter.WallSeconds("BM_WriteImage_FullMask_2Threads"),
               copy, false, 1);
    PrintRatio("WriteImage, full mask, 1 thread / memcpy", reporter.WallSeconds("BM_WriteImage_FullMask_1Thread"),
               copy, false, 1);
    const double rgbCopy = reporter.WallSeconds("BM_Memcpy_Rgb");
    PrintRatio("WriteImage, RGB page, 2 threads / its memcpy", reporter.WallSeconds("BM_WriteImage_Rgb_2Threads"),
               rgbCopy, false, 1);
    PrintRatio("WriteImage, RGB page, 1 thread / its memcpy", reporter.WallSeconds("BM_WriteImage_Rgb_1Thread"),
               rgbCopy, false, 1);
    return 0;
}
