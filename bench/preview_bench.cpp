// The preview's redraw (RedrawPreview's work: asking the host for the
// visible area, scaling it and compositing the lines) of a 350 x 350 view of
// the B4 page (6071 x 8598, RGBA) with the lines of the scene "B4 focus
// lines", at 100 %, 800 % and 10 %.
//
// Two hosts deliver the area: velmark-host's own (hostkit's FilterHost,
// which hands out the layer's rows in place) and a host that copies the
// requested area into a buffer of its own, as editors that keep their
// images in tiles do. The 10 % view asks for a 3500 x 3500 area of which it
// shows every tenth pixel: its goal is a redraw within twice the time the
// copying host takes to deliver that area.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/b4_scene.h"
#include "bench/bench_support.h"
#include "host/preview_image.h"
#include "hostprog/hostkit/filter_host.h"

namespace velmark::bench {
namespace {

void NoModule(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

// The views: zoom and scroll position (panel pixels) of a 350 x 350 view
// over the left edge of the focus lines, half way down the page.
struct ViewCase {
    int32_t zoom;
    int32_t scrollX, scrollY;
};
constexpr ViewCase kViews[] = {{100, 200, 4100}, {800, 1600, 32800}, {10, 0, 250}};
constexpr int32_t kViewSize = 350;

struct Setup {
    hostkit::HostImage page;
    std::unique_ptr<hostkit::FilterHost> host;
    EffectRenderer renderer;
    PreviewImage preview;
    std::vector<uint8_t> copied;  // the copying host's delivery buffer
};
Setup* g_setup = nullptr;

// The copying host: delivers the requested area (edge replication outside
// the page) into its own buffer.
int16_t CopyArea() {
    FilterRecord& r = g_setup->host->record();
    const hostkit::HostImage& page = g_setup->page;
    const VRect& in = r.inRect;
    const int32_t w = in.right - in.left, h = in.bottom - in.top;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    g_setup->copied.resize(rowBytes * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        const int32_t sy = std::clamp(in.top + y, 0, page.height - 1);
        uint8_t* out = g_setup->copied.data() + static_cast<size_t>(y) * rowBytes;
        const int32_t left = std::clamp(in.left, 0, page.width), right = std::clamp(in.right, 0, page.width);
        const int32_t inside = std::max(right - left, 0);
        if (inside > 0) std::memcpy(out + static_cast<size_t>(left - in.left) * 4, page.Pixel(left, sy), static_cast<size_t>(inside) * 4);
        for (int32_t x = in.left; x < left && x < in.right; ++x)
            std::memcpy(out + static_cast<size_t>(x - in.left) * 4, page.Pixel(0, sy), 4);
        for (int32_t x = std::max(right, in.left); x < in.right; ++x)
            std::memcpy(out + static_cast<size_t>(x - in.left) * 4, page.Pixel(page.width - 1, sy), 4);
    }
    r.inData = g_setup->copied.data();
    r.inRowBytes = static_cast<int32_t>(rowBytes);
    r.inPlaneBytes = 1;
    return 0;
}

PreviewView ViewOf(const ViewCase& v) { return PreviewView{v.scrollX, v.scrollY, kViewSize - 1, kViewSize - 1}; }

void UseHost(bool copying) {
    static AdvanceStateProc own = nullptr;
    FilterRecord& r = g_setup->host->record();
    if (own == nullptr) own = r.advanceState;
    r.advanceState = copying ? &CopyArea : own;
}

void BM_RedrawPreview(benchmark::State& state) {
    const ViewCase& v = kViews[state.range(0)];
    UseHost(state.range(1) != 0);
    g_setup->preview.SetZoom(v.zoom);
    for (auto _ : state) {
        g_setup->preview.Redraw(ViewOf(v), false);
        benchmark::ClobberMemory();
    }
}

// The copying host alone, for the area the view asks for.
void BM_HostDelivery(benchmark::State& state) {
    const ViewCase& v = kViews[state.range(0)];
    UseHost(true);
    g_setup->preview.SetZoom(v.zoom);
    g_setup->preview.Redraw(ViewOf(v), false);  // leaves the request in the record
    for (auto _ : state) {
        benchmark::DoNotOptimize(CopyArea());
        benchmark::ClobberMemory();
    }
}

// "Show all layers": the merged document through the channel-ports suite.
void BM_RedrawPreviewAllLayers(benchmark::State& state) {
    const ViewCase& v = kViews[state.range(0)];
    UseHost(false);
    g_setup->preview.SetZoom(v.zoom);
    for (auto _ : state) {
        g_setup->preview.Redraw(ViewOf(v), true);
        benchmark::ClobberMemory();
    }
}

const char* const kCaseNames[] = {"100 %", "800 %", "10 %"};

void RegisterCases() {
    for (int v = 0; v < 3; ++v) {
        Fastest(benchmark::RegisterBenchmark((std::string("BM_RedrawPreview/") + kCaseNames[v]).c_str(),
                                             &BM_RedrawPreview)
                    ->Args({v, 0}),
                5)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
        Fastest(benchmark::RegisterBenchmark((std::string("BM_RedrawPreviewCopyingHost/") + kCaseNames[v]).c_str(),
                                             &BM_RedrawPreview)
                    ->Args({v, 1}),
                5)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
        Fastest(benchmark::RegisterBenchmark((std::string("BM_HostDelivery/") + kCaseNames[v]).c_str(),
                                             &BM_HostDelivery)
                    ->Args({v}),
                5)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    Fastest(benchmark::RegisterBenchmark("BM_RedrawPreviewAllLayers/100 %", &BM_RedrawPreviewAllLayers)->Args({0}), 5)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    Fastest(benchmark::RegisterBenchmark("BM_RedrawPreviewAllLayers/10 %", &BM_RedrawPreviewAllLayers)->Args({2}), 5)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
}

}  // namespace
}  // namespace velmark::bench

int main(int argc, char** argv) {
    using namespace velmark;
    using namespace velmark::bench;
    auto setup = std::make_unique<Setup>();
    g_setup = setup.get();

    // The page: varied colours and transparency.
    hostkit::HostImage& page = setup->page;
    page.width = kB4Width;
    page.height = kB4Height;
    page.imageMode = plugInModeRGBColor;
    page.colourPlanes = 3;
    page.transparency = true;
    page.Allocate();
    for (int y = 0; y < kB4Height; ++y)
        for (int x = 0; x < kB4Width; ++x) {
            uint8_t* p = page.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = y < kB4Height / 2 ? 255 : static_cast<uint8_t>(x + y);
        }
    setup->host = std::make_unique<hostkit::FilterHost>(&NoModule);
    hostkit::RunOptions options;
    options.foreColor[2] = 200;
    if (const std::string why = setup->host->Begin(page, options); !why.empty()) {
        std::fprintf(stderr, "the host refused the page: %s\n", why.c_str());
        return 1;
    }
    // The lines: the real render of the scene.
    if (!SetUpB4Scene(setup->renderer)) return 1;
    setup->renderer.Render();
    setup->preview.Bind(&setup->renderer, &setup->host->record());
    setup->preview.Resize(kViewSize, kViewSize);

    std::printf("page %d x %d RGBA (%.1f MB), mask %.1f MB, view %d x %d\n", kB4Width, kB4Height,
                page.ByteCount() / 1e6, setup->renderer.maskSize / 1e6, kViewSize, kViewSize);
    for (int v = 0; v < 3; ++v) {
        setup->preview.SetZoom(kViews[v].zoom);
        setup->preview.Redraw(ViewOf(kViews[v]), false);
        const VRect& shown = setup->preview.Shown();
        const uint8_t* buffer = setup->preview.Buffer();
        long lines = 0;
        for (int i = 0; i < kViewSize * kViewSize; ++i) lines += buffer[i * 4 + 2] == 200 && buffer[i * 4 + 3] == 255;
        std::printf("  view at %-6s asks for (%d,%d)-(%d,%d), %d x %d pixels; %ld display pixels fully in the lines\n",
                    kCaseNames[v], shown.left, shown.top, shown.right, shown.bottom, shown.right - shown.left,
                    shown.bottom - shown.top, lines);
    }
    std::printf("the preview's own memory: display buffer %d bytes (the view's size)\n\n",
                kViewSize * kViewSize * setup->preview.Planes());

    RegisterCases();
    RecordingReporter reporter;
    if (!RunCases(argc, argv, reporter)) return 1;

    std::printf("\nRedrawPreview of a %d x %d view of the B4 page (processor time per redraw):\n", kViewSize, kViewSize);
    for (int v = 0; v < 3; ++v) {
        const std::string n = kCaseNames[v];
        std::printf("  %-6s velmark-host %7.3f ms, copying host %7.3f ms (its delivery alone %7.3f ms)\n",
                    kCaseNames[v], reporter.Seconds("BM_RedrawPreview/" + n) * 1e3,
                    reporter.Seconds("BM_RedrawPreviewCopyingHost/" + n) * 1e3,
                    reporter.Seconds("BM_HostDelivery/" + n) * 1e3);
    }
    std::printf("  Show all layers: 100 %% %.3f ms, 10 %% %.3f ms\n",
                reporter.Seconds("BM_RedrawPreviewAllLayers/100 %") * 1e3,
                reporter.Seconds("BM_RedrawPreviewAllLayers/10 %") * 1e3);
    std::printf("Goals:\n");
    PrintRatio("100 % redraw, velmark-host / 1 ms", reporter.Seconds("BM_RedrawPreview/100 %"), 1e-3, false, 2);
    PrintRatio("800 % redraw, velmark-host / 1 ms", reporter.Seconds("BM_RedrawPreview/800 %"), 1e-3, false, 2);
    PrintRatio("100 % redraw, copying host / 1 ms", reporter.Seconds("BM_RedrawPreviewCopyingHost/100 %"), 1e-3,
               false, 2);
    PrintRatio("800 % redraw, copying host / 1 ms", reporter.Seconds("BM_RedrawPreviewCopyingHost/800 %"), 1e-3,
               false, 2);
    PrintRatio("10 % redraw, copying host / its delivery", reporter.Seconds("BM_RedrawPreviewCopyingHost/10 %"),
               reporter.Seconds("BM_HostDelivery/10 %"), false, 2);
    return 0;
}
