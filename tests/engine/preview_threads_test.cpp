// The preview reading the mask while a render thread writes it, as the
// dialog does after each change; run under ThreadSanitizer by the test
// script, where a plain data race on the mask bytes would be reported.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/effect_renderer.h"
#include "host/image_exchange.h"
#include "host/preview_image.h"

namespace velmark {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// A host that serves a white RGBA page from memory.
std::vector<uint8_t> g_page;
FilterRecord g_record{};

// The dialog's progress target: a render the dialog drives reports to it
// (and writes the mask knowing that the preview reads it).
struct NoProgress : RenderProgressSink {
    void PostRenderProgress(int) override {}
};

int16_t ServeArea() {
    const VRect& r = g_record.inRect;
    if (r.left < 0 || r.top < 0 || r.right > kWidth || r.bottom > kHeight) return -1;
    g_record.inData = g_page.data() + (static_cast<size_t>(r.top) * kWidth + r.left) * 4;
    g_record.inRowBytes = kWidth * 4;
    g_record.inPlaneBytes = 1;
    return 0;
}

TEST(PreviewThreads, ThePreviewReadsTheMaskWhileARenderWritesIt) {
    g_page.assign(static_cast<size_t>(kWidth) * kHeight * 4, 255);
    g_record = FilterRecord{};
    g_record.filterRect = VRect{0, 0, kHeight, kWidth};
    g_record.inLayerPlanes = 3;
    g_record.inTransparencyMask = 1;
    g_record.imageMode = plugInModeRGBColor;
    g_record.advanceState = &ServeArea;

    EffectRenderer renderer;
    ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(g_record.filterRect)));
    renderer.params.layout.SetCircleDefaults();
    renderer.params.direction = 0;
    renderer.params.space = 2;
    renderer.params.length = 150;
    renderer.params.antialias = 1;

    NoProgress sink;
    renderer.progressTarget = &sink;

    PreviewImage preview;
    preview.Bind(&renderer, &g_record);
    preview.Resize(120, 90);
    for (int run = 0; run < 6; ++run) {
        ASSERT_TRUE(preview.SetZoom(kPreviewZooms[run]));
        renderer.cancel = 0;
        std::thread worker([&] { renderer.Render(static_cast<uint32_t>(run)); });
        for (int redraw = 0; redraw < 20; ++redraw) preview.Redraw(PreviewView{0, 0, 100, 80}, false);
        renderer.cancel = 1;
        worker.join();
    }
    renderer.progressTarget = nullptr;
    // Once a render has finished, the next redraw shows its lines (black on
    // the white page).
    renderer.cancel = 0;
    renderer.Render(1);
    ASSERT_TRUE(preview.SetZoom(10));
    preview.Redraw(PreviewView{0, 0, 100, 80}, false);
    int dark = 0;
    for (int i = 0; i < 120 * 90; ++i) dark += preview.Buffer()[i * 4] < 128;
    EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace velmark
