// Build-time tool: renders the bundled comic page to PNG and writes the demo
// preset "demo-focus" (with its layout and shape of the same name) into the
// module's data folders.
//
//   make_demo_assets SAMPLE.svg OUT.png MODULE_FOLDER
#include <vips/vips.h>

#include <cstdio>
#include <string>

#include "engine/effect_params.h"
#include "host/host_session.h"
#include "base/messages.h"

namespace {

constexpr const char* kDemoName = "demo-focus";

// The tool replaces its own earlier files without asking.
int AnswerYes(const velmark::MessageRequest& request) {
    if (request.style & velmark::kMsgCancel) return velmark::kMsgOK;
    std::fprintf(stderr, "make_demo_assets: %s: %s\n", request.caption.c_str(), request.text.c_str());
    return velmark::kMsgOK;
}

bool RenderSample(const std::string& svg, const std::string& png) {
    VipsImage* page = vips_image_new_from_file(svg.c_str(), nullptr);
    if (page == nullptr) return false;
    // An opaque RGB page: flatten the SVG's transparency onto white.
    VipsImage* flat = nullptr;
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    const int rc = vips_flatten(page, &flat, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    g_object_unref(page);
    if (rc != 0) return false;
    VipsImage* bytes = nullptr;
    const int cast = vips_cast_uchar(flat, &bytes, nullptr);
    g_object_unref(flat);
    if (cast != 0) return false;
    const int saved = vips_image_write_to_file(bytes, png.c_str(), nullptr);
    g_object_unref(bytes);
    return saved == 0;
}

// Focus lines around the centre of the filter rectangle: a full ellipse
// through the corners, lines pointing inwards.
bool WriteDemoPreset() {
    velmark::EffectParams params;
    params.layout.SetCircleDefaults();
    params.layout.points = {{50, 50}, {72, 72}, {0, 360}};
    params.layout.name = kDemoName;
    params.shape.Reset();
    params.shape.points = {{0, 0}, {100, 0}};
    params.shape.name = kDemoName;
    params.antialias = 1;
    params.direction = 0;  // "Right / Inside"
    params.space = 7;
    params.wavering = 2;
    params.sticking = 60;
    params.length = 430;
    params.minLength = 45;
    params.thickness = 12;
    params.minThickness = 35;
    params.nib = 0;
    params.releasePosition = 30;
    params.fixReleasePoint = 1;
    return params.layout.Save(kDemoName, false) && params.shape.Save(kDemoName, false) &&
           params.Save(kDemoName, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_demo_assets SAMPLE.svg OUT.png MODULE_FOLDER\n");
        return 2;
    }
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "make_demo_assets: cannot start libvips\n");
        return 1;
    }
    if (!RenderSample(argv[1], argv[2])) {
        std::fprintf(stderr, "\nmake_demo_assets: %s: cannot render to %s: %s\n", argv[1], argv[2],
                     vips_error_buffer());
        return 1;
    }
    velmark::SetModuleFolder(argv[3]);
    velmark::SetMessageFunction(&AnswerYes);
    if (!WriteDemoPreset()) {
        std::fprintf(stderr, "\nmake_demo_assets: cannot write the demo preset into %s\n", argv[3]);
        return 1;
    }
    std::fputc('\n', stderr);  // ends the store's diagnostic line
    vips_shutdown();
    return 0;
}
