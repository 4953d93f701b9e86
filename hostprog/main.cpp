// velmark-host: runs a filter module on image files, as an image editor
// would run it on a layer.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/filter_api.h"
#include "hostprog/colour.h"
#include "hostprog/console.h"
#include "hostprog/gtk_colour.h"
#include "hostprog/hostkit/filter_host.h"
#include "hostprog/hostkit/module_loader.h"
#include "hostprog/hostkit/resource_decoder.h"
#include "hostprog/image_io.h"

namespace velmark::hostprog {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

constexpr const char* kModuleFile = "velmark.8bf";
constexpr const char* kDemoPreset = "demo-focus";
constexpr const char* kDemoSample = "samples/comic-panel.png";

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

bool Interrupted() { return g_interrupted != 0; }

void CatchInterrupts() {
    struct sigaction action{};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string Usage() {
    return "usage: velmark-host info [MODULE]\n"
           "       velmark-host resource MODULE TYPE ID\n"
           "       velmark-host apply INPUT OUTPUT [--plugin MODULE] [--preset NAME] [--dialog]\n"
           "                          [--mask FILE] [--color #RRGGBB|raw:B0,B1,B2,B3]\n"
           "                          [--rect L,T,R,B] [--locked-transparency] [--quiet]\n"
           "       velmark-host demo [OUTPUT]\n"
           "       velmark-host --help\n";
}

std::string Help() {
    return "velmark-host runs a filter module on image files as an image editor runs it on a\n"
           "layer: the picture is the layer, an optional mask is the selection.\n\n" +
           Usage() +
           "\ncommands\n"
           "  info [MODULE]          the module's file, data folders, property list and\n"
           "                         scripting terminology, decoded field by field\n"
           "  resource MODULE TYPE ID\n"
           "                         the raw bytes of resource TYPE (PIPL or AETE) ID to\n"
           "                         standard output\n"
           "  apply INPUT OUTPUT     filters INPUT and writes OUTPUT (format from its name)\n"
           "  demo [OUTPUT]          draws focus lines on the bundled comic panel\n"
           "                         (default OUTPUT: demo.png)\n"
           "\napply options\n"
           "  --plugin MODULE        the filter module (default: velmark.8bf beside this program)\n"
           "  --preset NAME          play back a recorded action using preset NAME\n"
           "  --dialog               show the filter's dialog (needs a display)\n"
           "  --mask FILE            selection: an 8-bit grey picture of the filter\n"
           "                         rectangle's size, 255 = selected\n"
           "  --color COLOUR         foreground colour: #RRGGBB (converted to the picture's\n"
           "                         mode) or raw:B0,B1,B2,B3 (the mode's own bytes);\n"
           "                         default black\n"
           "  --rect L,T,R,B         filter rectangle (right and bottom exclusive);\n"
           "                         default the whole picture\n"
           "  --locked-transparency  the layer's transparency is locked\n"
           "  --quiet                no progress bar\n"
           "\nPictures: PNG, JPEG, TIFF, WebP and whatever else libvips reads. Grey pictures\n"
           "run in grayscale mode, RGB in RGB mode, CMYK in CMYK mode; an alpha band is the\n"
           "layer's transparency. 16-bit and floating-point samples are converted to 8 bits.\n"
           "Pictures of more than " +
           std::to_string(kPixelLimit) + " pixels (2^28) are refused.\n" +
           "\nOUTPUT is written to a temporary file beside it and renamed into place; a run\n"
           "that fails or is cancelled leaves no OUTPUT. INPUT is never changed unless\n"
           "OUTPUT names it.\n"
           "\nexit status: 0 done, 1 error, 2 usage error, 3 cancelled (Ctrl-C, the dialog's\n"
           "Cancel, or the filter reported a cancel)\n";
}

int UsageError(const std::string& why) {
    Say(why);
    std::fputs(Usage().c_str(), stderr);
    return kExitUsage;
}

// The folder of this program (absolute).
std::string ProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string DefaultModule() { return ProgramFolder() + "/" + kModuleFile; }

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

std::optional<VRect> ParseRect(const std::string& text) {
    int32_t v[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return std::nullopt;
        const std::string field = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseInt(field, INT32_MIN, INT32_MAX, &v[i])) return std::nullopt;
        start = comma + 1;
    }
    return VRect{v[1], v[0], v[3], v[2]};  // L,T,R,B -> top, left, bottom, right
}

// ---------------------------------------------------------------------------

int RunInfo(const std::string& modulePath) {
    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(modulePath, &error)) {
        Say(error);
        return kExitError;
    }
    std::string out = "module: " + module.path() + "\n";
    out += "data folders:\n";
    for (const char* kind : {"preset", "layout", "shape"}) {
        const std::string folder = module.Folder() + "/" + kind;
        struct stat st{};
        const bool exists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out += std::string("  ") + kind + ": " + folder + (exists ? "" : " (not created yet)") + "\n";
    }
    int status = kExitDone;
    auto section = [&](uint32_t type, const std::string& title) -> std::optional<std::span<const uint8_t>> {
        unsigned int size = 0;
        const unsigned char* bytes = module.resource()(type, resourceIdFilter, &size);
        if (bytes == nullptr) {
            Say(module.path() + ": the module has no " + hostkit::CodeText(type) + " resource " +
                std::to_string(resourceIdFilter));
            status = kExitError;
            return std::nullopt;
        }
        out += title + " (" + hostkit::CodeText(type) + ", id " + std::to_string(resourceIdFilter) + ", " +
               std::to_string(size) + " bytes):\n";
        return std::span<const uint8_t>(bytes, size);
    };

    if (auto bytes = section(resourceTypePIPL, "property list")) {
        hostkit::PiplInfo pipl;
        if (hostkit::DecodePipl(*bytes, &pipl, &error)) {
            out += hostkit::FormatPipl(pipl);
        } else {
            Say(module.path() + ": " + error);
            status = kExitError;
        }
    }
    if (auto bytes = section(resourceTypeAETE, "scripting terminology")) {
        hostkit::AeteInfo aete;
        if (hostkit::DecodeAete(*bytes, &aete, &error)) {
            out += hostkit::FormatAete(aete);
        } else {
            Say(module.path() + ": " + error);
            status = kExitError;
        }
    }
    std::fputs(out.c_str(), stdout);
    if (std::fflush(stdout) != 0) return kExitError;
    return status;
}

int RunResource(const std::string& modulePath, const std::string& typeName, const std::string& idText) {
    if (typeName.size() != 4) return UsageError("TYPE must be four characters, such as PIPL or AETE: " + typeName);
    int32_t id = 0;
    if (!ParseInt(idText, INT32_MIN, INT32_MAX, &id)) return UsageError("ID must be a whole number: " + idText);
    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(modulePath, &error)) {
        Say(error);
        return kExitError;
    }
    const uint32_t type = VM_FOURCC(typeName[0], typeName[1], typeName[2], typeName[3]);
    unsigned int size = 0;
    const unsigned char* bytes = module.resource()(type, id, &size);
    if (bytes == nullptr) {
        Say(module.path() + ": the module has no " + typeName + " resource " + std::to_string(id));
        return kExitError;
    }
    if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0) {
        Say("cannot write the resource to standard output: " + std::string(std::strerror(errno)));
        return kExitError;
    }
    return kExitDone;
}

// ---------------------------------------------------------------------------

struct ApplyArguments {
    std::string input;
    std::string output;
    std::string module;
    std::optional<std::string> preset;
    bool dialog = false;
    std::optional<std::string> mask;
    std::optional<ColourArgument> colour;
    std::optional<VRect> rect;
    std::string rectText;
    bool lockedTransparency = false;
    bool quiet = false;
};

// A test seam: VELMARK_HOST_HOLD=render or =composite makes the run wait at
// the first progress report of that stage (after saying so on standard
// error) until it is interrupted, so a test can send Ctrl-C at that moment.
void HoldIfAsked(const char* stage) {
    static bool held = false;
    const char* hold = std::getenv("VELMARK_HOST_HOLD");
    if (held || hold == nullptr || std::strcmp(hold, stage) != 0) return;
    held = true;
    Say(std::string("holding in ") + stage);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Interrupted() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int RunApply(const ApplyArguments& args) {
    // Everything that can be checked before the work is checked first.
    if (IoResult out = CheckOutputPath(args.output); !out.ok()) {
        Say(out.message);
        return kExitError;
    }
    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(args.module, &error)) {
        Say(error);
        return kExitError;
    }

    Picture picture;
    std::vector<std::string> notes;
    const IoResult read = ReadPicture(args.input, kPixelLimit, &Interrupted, &picture, &notes);
    for (const std::string& note : notes) Say("note: " + note);
    if (read.status == IoStatus::kCancelled) {
        Say("cancelled; " + args.output + " was not written");
        return kExitCancelled;
    }
    if (!read.ok()) {
        Say(read.message);
        return kExitError;
    }
    hostkit::HostImage& layer = picture.layer;

    hostkit::RunOptions options;
    if (args.rect) {
        const VRect& r = *args.rect;
        if (r.right <= r.left || r.bottom <= r.top) {
            Say("--rect " + args.rectText + ": the rectangle is empty (right must exceed left, bottom top)");
            return kExitError;
        }
        if (r.left < 0 || r.top < 0 || r.right > layer.width || r.bottom > layer.height) {
            Say("--rect " + args.rectText + ": the rectangle does not lie inside the " + std::to_string(layer.width) +
                " x " + std::to_string(layer.height) + " picture " + args.input);
            return kExitError;
        }
        options.filterRect = r;
    }
    const VRect filter = options.filterRect.value_or(VRect{0, 0, layer.height, layer.width});
    if (args.mask) {
        std::vector<uint8_t> selection;
        const IoResult mask = ReadMask(*args.mask, filter.right - filter.left, filter.bottom - filter.top, &selection);
        if (!mask.ok()) {
            Say(mask.message);
            return kExitError;
        }
        options.selection = std::move(selection);
    }
    hostkit::BlackIn(layer.imageMode, options.foreColor);
    if (args.colour) {
        if (auto why = ResolveColour(*args.colour, layer.imageMode, layer.colourPlanes, options.foreColor)) {
            Say(*why);
            return kExitError;
        }
    }
    hostkit::WhiteIn(layer.imageMode, options.backColor);
    if (args.lockedTransparency) {
        options.filterCase = options.selection ? filterCaseProtectedTransparencyWithSelection
                                               : filterCaseProtectedTransparencyNoSelection;
    }
    options.showDialog = args.dialog;
    options.playbackPreset = args.preset;

    ProgressBar bar(!args.quiet);
    hostkit::FilterHost host(module.main());
    host.keepLastOutput = false;
    host.onAbort = [] { return Interrupted(); };
    host.onProgress = [&](int32_t done, int32_t total) {
        const int16_t selector = host.CurrentSelector();
        const char* stage = selector == filterSelectorContinue ? "composite" : "render";
        HoldIfAsked(stage);
        bar.Show(selector == filterSelectorContinue ? "compositing" : "drawing",
                 selector == filterSelectorContinue ? done + 1 : done, total);
    };
    host.onColorServices = [](ColorServicesInfo& info) { return ChooseColourWithGtk(info); };

    const hostkit::RunOutcome outcome = host.RunFilter(layer, options);
    bar.Finish();

    if (!outcome.hostError.empty()) {
        Say(args.input + ": " + outcome.hostError + "; " + args.output + " was not written");
        return kExitError;
    }
    if (outcome.result == userCanceledErr || Interrupted()) {
        Say("cancelled; " + args.output + " was not written");
        return kExitCancelled;
    }
    if (outcome.result != noErr) {
        Say(module.path() + ": the filter failed with result " + std::to_string(outcome.result) + "; " +
            args.output + " was not written");
        return kExitError;
    }

    const IoResult written = WritePicture(picture, args.output, &Interrupted);
    if (written.status == IoStatus::kCancelled) {
        Say("cancelled; " + args.output + " was not written");
        return kExitCancelled;
    }
    if (!written.ok()) {
        Say(written.message);
        return kExitError;
    }
    if (outcome.recordedPreset) {
        std::printf("recorded Preset: %s\n", outcome.recordedPreset->c_str());
        std::fflush(stdout);
    }
    return kExitDone;
}

// Reads the apply options after "apply"; returns a usage error text.
std::optional<std::string> ParseApply(int argc, char** argv, int first, ApplyArguments* args) {
    std::vector<std::string> positional;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string* out) -> std::optional<std::string> {
            if (inlineValue) {
                *out = *inlineValue;
            } else if (i + 1 < argc) {
                *out = argv[++i];
            } else {
                return arg + " needs a value";
            }
            return std::nullopt;
        };
        auto flag = [&]() -> std::optional<std::string> {
            if (inlineValue) return arg + " takes no value";
            return std::nullopt;
        };
        std::string v;
        if (arg == "--plugin") {
            if (auto e = value(&v)) return e;
            args->module = v;
        } else if (arg == "--preset") {
            if (auto e = value(&v)) return e;
            if (v.empty()) return std::string("--preset needs a name");
            args->preset = v;
        } else if (arg == "--mask") {
            if (auto e = value(&v)) return e;
            args->mask = v;
        } else if (arg == "--color" || arg == "--colour") {
            if (auto e = value(&v)) return e;
            args->colour = ParseColour(v);
            if (!args->colour) return "--color " + v + ": give #RRGGBB or raw:B0,B1,B2,B3 (values 0..255)";
        } else if (arg == "--rect") {
            if (auto e = value(&v)) return e;
            args->rect = ParseRect(v);
            args->rectText = v;
            if (!args->rect) return "--rect " + v + ": give four whole numbers L,T,R,B";
        } else if (arg == "--dialog") {
            if (auto e = flag()) return e;
            args->dialog = true;
        } else if (arg == "--locked-transparency") {
            if (auto e = flag()) return e;
            args->lockedTransparency = true;
        } else if (arg == "--quiet") {
            if (auto e = flag()) return e;
            args->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return std::string("apply needs INPUT and OUTPUT");
    if (positional.size() > 2) return "apply takes INPUT and OUTPUT only; unexpected " + positional[2];
    args->input = positional[0];
    args->output = positional[1];
    if (args->module.empty()) args->module = DefaultModule();
    return std::nullopt;
}

int RunDemo(const std::string& output) {
    const std::string folder = ProgramFolder();
    ApplyArguments args;
    args.input = folder + "/" + kDemoSample;
    args.output = output;
    args.module = folder + "/" + kModuleFile;
    args.preset = kDemoPreset;
    // The lines fill the large panel, inside its border.
    args.rectText = "66,406,1134,1634";
    args.rect = ParseRect(args.rectText);
    const std::string preset = folder + "/preset/" + kDemoPreset + ".zelpreset";
    struct stat st{};
    if (::stat(preset.c_str(), &st) != 0) {
        Say(preset + ": the demo preset is missing; build the project first (scripts/build)");
        return kExitError;
    }
    // The same lines every time unless the caller chose a seed.
    const char* seed = std::getenv("VELMARK_SEED");
    if (seed == nullptr || *seed == '\0') ::setenv("VELMARK_SEED", "1977", 1);
    const int status = RunApply(args);
    if (status == kExitDone) {
        std::printf("demo: focus lines drawn on %s\ndemo: the result is in %s\n", args.input.c_str(),
                    Absolute(output).c_str());
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    TrackStandardError();
    if (argc < 2) return UsageError("no command given");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(Help().c_str(), stdout);
        return kExitDone;
    }
    if (command == "info") {
        if (argc > 3) return UsageError("info takes at most one MODULE");
        return RunInfo(argc == 3 ? argv[2] : DefaultModule());
    }
    if (command == "resource") {
        if (argc != 5) return UsageError("resource needs MODULE TYPE ID");
        return RunResource(argv[2], argv[3], argv[4]);
    }
    if (command == "apply" || command == "demo") {
        // Ctrl-C cancels the run through the filter's abort test; the
        // program then ends on its own, leaving no output behind.
        CatchInterrupts();
        if (!StartImageLibrary(argv[0])) {
            Say("cannot start the image library (libvips)");
            return kExitError;
        }
        int status;
        if (command == "apply") {
            ApplyArguments args;
            if (auto why = ParseApply(argc, argv, 2, &args)) return UsageError(*why);
            status = RunApply(args);
        } else {
            if (argc > 3) return UsageError("demo takes at most one OUTPUT");
            status = RunDemo(argc == 3 ? argv[2] : "demo.png");
        }
        StopImageLibrary();
        return status;
    }
    return UsageError("unknown command " + command);
}

}  // namespace velmark::hostprog

int main(int argc, char** argv) { return velmark::hostprog::Main(argc, argv); }
