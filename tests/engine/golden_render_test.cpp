// Reviewed reference renders: each tests/data/renders/NAME.txt holds the
// parameters and NAME.pgm the mask they must give, byte for byte. With
// VELMARK_UPDATE_RENDERS=1 the test writes the masks instead (review them
// before keeping them); on a mismatch it writes the actual mask into the
// build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/effect_renderer.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

namespace fs = std::filesystem;

// VELMARK_SOURCE_DIR is a build-time definition, so the scene files are found in the source tree
// whatever the working folder.
const fs::path kRenders = fs::path(VELMARK_SOURCE_DIR) / "tests" / "data" / "renders";

// Reads whitespace-separated "x,y" pairs: "10,20 30,40" gives two points; std::stoi throws on text
// that is not a number.
std::vector<IntPoint> ParsePoints(const std::string& text) {
    std::vector<IntPoint> points;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const size_t comma = pair.find(',');
        points.push_back(IntPoint{std::stoi(pair.substr(0, comma)), std::stoi(pair.substr(comma + 1))});
    }
    return points;
}

// Width and height come from the image line; the seed stays 1 when the file names none.
struct Scene {
    int width = 0, height = 0;
    uint32_t seed = 1;
    std::vector<uint8_t> selection;  // empty: no selection
};

// Applies the parameter file to the renderer's record.
Scene Load(const fs::path& file, EffectParams& p) {
    Scene scene;
    std::ifstream in(file);
    std::string line;
    std::vector<int> ellipse;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error("bad line: " + line);
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        key.erase(key.find_last_not_of(' ') + 1);
        value.erase(0, value.find_first_not_of(' '));
        std::istringstream v(value);
        // std::stoi parses the leading integer of the value.
        const auto number = [&] { return std::stoi(value); };
        if (key == "image") {
            // "image W H": width before height.
            v >> scene.width >> scene.height;
        } else if (key == "seed") {
            scene.seed = static_cast<uint32_t>(number());
        } else if (key == "layout.circle") {
            p.layout.circleMode = number() != 0;
        } else if (key == "layout.points") {
            p.layout.points = ParsePoints(value);
        } else if (key == "shape.curve") {
            p.shape.curve = number() != 0;
        } else if (key == "shape.points") {
            p.shape.points = ParsePoints(value);
        } else if (key == "selection") {
            // "selection cx cy rx ry" is an axis-aligned ellipse; its mask is built only after
            // every line is read, so it may come before the image line.
            int cx, cy, rx, ry;
            v >> cx >> cy >> rx >> ry;
            ellipse = {cx, cy, rx, ry};
        } else if (key == "antialias") {
            p.antialias = static_cast<uint8_t>(number());
        } else if (key == "createFromMask") {
            p.createFromMask = static_cast<uint8_t>(number());
        } else if (key == "direction") {
            p.direction = static_cast<uint8_t>(number());
        } else if (key == "drawAngle") {
            p.drawAngle = static_cast<int16_t>(number());
        } else if (key == "space") {
            p.space = number();
        } else if (key == "wavering") {
            p.wavering = static_cast<uint8_t>(number());
        } else if (key == "sticking") {
            p.sticking = number();
        } else if (key == "locationRelationship") {
            p.locationRelationship = static_cast<uint8_t>(number());
        } else if (key == "nib") {
            p.nib = static_cast<uint8_t>(number());
        } else if (key == "height") {
            p.height = number();
        } else if (key == "length") {
            p.length = number();
        } else if (key == "minLength") {
            p.minLength = static_cast<uint8_t>(number());
        } else if (key == "thickness") {
            p.thickness = number();
        } else if (key == "minThickness") {
            p.minThickness = static_cast<uint8_t>(number());
        } else if (key == "releasePosition") {
            p.releasePosition = static_cast<uint8_t>(number());
        } else if (key == "fixReleasePoint") {
            p.fixReleasePoint = static_cast<uint8_t>(number());
        } else {
            throw std::runtime_error("unknown key: " + key);
        }
    }
    if (!ellipse.empty()) {
        // One byte per pixel, rows width bytes apart: 255 inside the ellipse, 0 outside.
        scene.selection.assign(static_cast<size_t>(scene.width) * scene.height, 0);
        for (int y = 0; y < scene.height; ++y) {
            for (int x = 0; x < scene.width; ++x) {
                // E.g. with cx 50 and rx 20, x 70 gives dx 1 and is inside only on row cy.
                const double dx = double(x - ellipse[0]) / ellipse[2], dy = double(y - ellipse[1]) / ellipse[3];
                if (dx * dx + dy * dy <= 1) scene.selection[y * scene.width + x] = 255;
            }
        }
    }
    return scene;
}

// Binary PGM: "P5", the size, the maximum 255, then width * height bytes taken row after row from
// data.
std::string Pgm(int width, int height, const uint8_t* data) {
    std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(width) * height);
    return out;
}

std::vector<fs::path> SceneFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kRenders)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    // Sorted so that scenes run in the same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GoldenRenders, EveryStoredSceneRendersExactly) {
    const std::vector<fs::path> scenes = SceneFiles();
    // Stops an empty or missing folder from passing with nothing checked.
    ASSERT_GE(scenes.size(), 8u);
    // Update mode turns on when the variable is set at all, whatever its value.
    const bool update = std::getenv("VELMARK_UPDATE_RENDERS") != nullptr;
    for (const fs::path& file : scenes) {
        EffectRenderer renderer;
        const Scene scene = Load(file, renderer.params);
        ASSERT_TRUE(renderer.AllocateMask(ImageRect{0, 0, scene.height, scene.width}));
        if (!scene.selection.empty()) {
            renderer.selectionMask = scene.selection.data();
            // The stride equals the width because Load builds the selection packed.
            renderer.selectionRowBytes = scene.width;
        }
        renderer.Render(scene.seed);
        const std::string actual = Pgm(scene.width, scene.height, renderer.maskBuffer.get());
        fs::path expectedFile = file;
        expectedFile.replace_extension(".pgm");
        if (update) {
            test::WriteFileBytes(expectedFile.string(), actual);
            // In update mode the comparison is skipped, so the test cannot fail here.
            continue;
        }
        const std::string expected = test::ReadFileBytes(expectedFile.string());
        if (actual != expected) {
            // VELMARK_BINARY_DIR is another build-time definition.
            const fs::path out = fs::path(VELMARK_BINARY_DIR) / "renders-actual";
            fs::create_directories(out);
            test::WriteFileBytes((out / expectedFile.filename()).string(), actual);
            // ADD_FAILURE is non-fatal, so the remaining scenes are still rendered and compared.
            ADD_FAILURE() << file.stem() << ": the render differs from the reviewed mask; actual written to "
                          << (out / expectedFile.filename());
        }
    }
}

TEST(GoldenRenders, TheSameSeedGivesTheSameMaskAndAnotherSeedAnother) {
    EffectRenderer a, b;
    for (EffectRenderer* r : {&a, &b}) {
        // Only the parameters are used; the mask size is fixed below rather than taken from the
        // scene's image line.
        Load(kRenders / "curve-dip-wavering.txt", r->params);
        ASSERT_TRUE(r->AllocateMask(ImageRect{0, 0, 150, 200}));
    }
    a.Render(8);
    b.Render(8);
    EXPECT_EQ(0, std::memcmp(a.maskBuffer.get(), b.maskBuffer.get(), a.maskSize));
    // Rendering b again must replace its mask, so a difference from a's seed-8 mask shows that the
    // seed changes the result.
    b.Render(9);
    EXPECT_NE(0, std::memcmp(a.maskBuffer.get(), b.maskBuffer.get(), a.maskSize));
}

}  // namespace
}  // namespace velmark
