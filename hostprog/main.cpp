// velmark-host: runs a filter module on image files, as an image editor
// would run it on a layer.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/ms_random.h"
#include "host/filter_api.h"
#include "hostprog/colour.h"
#include "hostprog/console.h"
#include "hostprog/desktop.h"
#include "hostprog/entries_cli.h"
#include "hostprog/gtk_colour.h"
#include "hostprog/hostkit/filter_host.h"
#include "hostprog/hostkit/module_loader.h"
#include "hostprog/hostkit/module_output.h"
#include "hostprog/hostkit/resource_decoder.h"
#include "hostprog/image_io.h"
#include "hostprog/option_words.h"
#include "store/data_store.h"
#include "store/entry_file.h"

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

// Ctrl-C, the end of the terminal session, SIGQUIT and SIGTERM all cancel
// the run through the filter's abort test; the program then ends on its own,
// leaving no output behind. A write beyond the file-size limit fails with an
// error instead of ending the program on the spot.
void CatchInterrupts() {
    struct sigaction action{};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string Usage() {
    return "usage: velmark-host info [MODULE]\n"
           "       velmark-host resource MODULE TYPE ID\n"
           "       velmark-host apply INPUT OUTPUT [--plugin MODULE] [--preset NAME] [--dialog]\n"
           "                          [--mask FILE] [--color #RRGGBB|raw:B0,B1,B2,B3]\n"
           "                          [--rect L,T,R,B] [--locked-transparency] [--page N | --all-pages]\n"
           "                          [--allow-fallback] [--verbose] [--quiet] [--seed N]\n"
           "                          [--set FIELD=VALUE ...] [--layout NAME] [--shape NAME]\n"
           "       velmark-host demo [OUTPUT] [--seed N]\n" +
           EntryUsage().replace(0, 7, "       ") + "       velmark-host --help\n";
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
           "                         (default OUTPUT: demo.png; --seed N as for apply)\n"
           "\napply options\n"
           "  --plugin MODULE        the filter module (default: velmark.8bf beside this program)\n"
           "  --preset NAME          play back a recorded action using preset NAME\n"
           "  --dialog               show the filter's dialog (needs a display); without it\n"
           "                         the filter runs with no display, whatever DISPLAY\n"
           "                         says: its messages are printed, nothing waits\n"
           "  --mask FILE            selection: an 8-bit grey picture of the filter\n"
           "                         rectangle's size, 255 = selected\n"
           "  --color COLOUR         foreground colour: #RRGGBB (converted to the picture's\n"
           "                         mode) or raw:B0,B1,B2,B3 (the mode's own bytes);\n"
           "                         default black\n"
           "  --rect L,T,R,B         filter rectangle (right and bottom exclusive);\n"
           "                         default the whole picture\n"
           "  --locked-transparency  the layer's transparency is locked\n"
           "  --page N               filter page N of a file with several pages (0 = the\n"
           "                         first) and write that page alone\n"
           "  --all-pages            filter every page (page i with seed VELMARK_SEED + i)\n"
           "                         and write them all into one .tif, .gif or .webp file\n"
           "  --allow-fallback       accept the filter's result even when it reported a\n"
           "                         problem (see below)\n"
           "  --verbose              also show the filter's path diagnostics\n"
           "  --quiet                no progress bar\n"
           "  --seed N               the seed of the filter's random draws, as VELMARK_SEED\n"
           "  --set FIELD=VALUE      one setting for this run only (repeatable; FIELD and\n"
           "                         VALUE as for save preset below)\n"
           "  --layout NAME, --shape NAME\n"
           "                         the layout or shape for this run only\n"
           "                         These three start from --preset NAME (else latest),\n"
           "                         change no saved entry and record no preset name;\n"
           "                         they do not go with --dialog.\n"
           "\nPictures: PNG, JPEG, TIFF, WebP and whatever else libvips reads. Grey pictures\n"
           "run in grayscale mode, RGB in RGB mode, CMYK in CMYK mode; an alpha band is the\n"
           "layer's transparency. 16-bit and floating-point samples are converted to 8 bits.\n"
           "Pictures of more than " +
           std::to_string(kPixelLimit) +
           " pixels (2^28, all pages together) are refused.\n"
           "A picture whose orientation tag says it is turned is turned upright first (the\n"
           "rectangle and the mask refer to the upright picture) and written upright; its\n"
           "colour profile, resolution, EXIF and XMP are kept. A file with several pages\n"
           "needs --page or --all-pages. File names are taken literally.\n"
           "\nWithout --dialog, a run fails when the filter showed a message (an error, a\n"
           "warning, or a note such as the one about locked transparency) or when --preset\n"
           "names no preset; with or without it, a run fails when the filter asked for no\n"
           "part of the picture. The message is printed, OUTPUT is not written and the exit\n"
           "status is 1. --allow-fallback accepts the filter's result instead (what it falls\n"
           "back to) and writes OUTPUT.\n" +
           "\nOUTPUT is written to a temporary file beside it and renamed into place; a run\n"
           "that fails or is cancelled leaves no OUTPUT. INPUT is never changed unless\n"
           "OUTPUT names it.\n" +
           EntryHelp() +
           "\nVELMARK_SEED=N (a whole number from 0 to 2147483647) makes the filter's random\n"
           "draws repeatable; any other value is refused.\n"
           "\nexit status: 0 done, 1 error (a file, entry or run at fault), 2 usage error\n"
           "(or a bad VELMARK_SEED or --seed, a name or value the rules refuse), 3 cancelled\n"
           "(Ctrl-C, SIGTERM, SIGHUP or SIGQUIT, the dialog's Cancel, or the filter reported\n"
           "a cancel)\n";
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
    PageChoice pages;
    bool allowFallback = false;
    bool verbose = false;
    bool printRecorded = true;  // "recorded Preset: NAME" on standard output
    std::optional<uint32_t> seed;  // VELMARK_SEED or --seed, when set
    bool seedGiven = false;        // --seed was given (it wins over VELMARK_SEED)
    RunSettings settings;          // --set, --layout, --shape: this run only
};

// A command-line error: one line, followed by the usage when the command
// itself was misused (a value at fault needs no usage).
struct ArgError {
    ArgError(std::string why, bool usage = true) : text(std::move(why)), showUsage(usage) {}
    std::string text;
    bool showUsage;
};

// A --seed value, read as VELMARK_SEED is read.
std::optional<ArgError> ReadSeedOption(const std::string& text, ApplyArguments* args) {
    args->seed = ParseSeed(text);
    args->seedGiven = true;
    if (!args->seed) {
        return ArgError("--seed " + text + ": a seed is a whole number from 0 to " + std::to_string(kLargestSeed) +
                            ", written in decimal digits",
                        false);
    }
    return std::nullopt;
}

// A test seam: VELMARK_HOST_HOLD=decode, =render, =composite or =encode
// makes the run wait at the first progress report of that stage (after saying so on
// standard error) until it is interrupted, so a test can send a signal at
// that moment. VELMARK_HOST_HOLD=window says "holding in window" when the
// first window of the run is on screen (the window itself holds the run).
bool HoldAsked(const char* stage) {
    const char* hold = std::getenv("VELMARK_HOST_HOLD");
    return hold != nullptr && std::strcmp(hold, stage) == 0;
}

void HoldIfAsked(const char* stage) {
    // Asked from the decoding thread and the filter's thread alike.
    static std::atomic<bool> held{false};
    if (held.load() || !HoldAsked(stage) || held.exchange(true)) return;
    Say(std::string("holding in ") + stage);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Interrupted() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Checks VELMARK_SEED; the seed when one is set. Returns a usage error text
// for a value that is not a seed.
std::optional<std::string> ReadSeedVariable(std::optional<uint32_t>* seed) {
    const char* text = std::getenv("VELMARK_SEED");
    if (text == nullptr) return std::nullopt;
    *seed = ParseSeed(text);
    if (!*seed) {
        return "VELMARK_SEED=" + std::string(text) + ": a seed is a whole number from 0 to " +
               std::to_string(kLargestSeed) + ", written in decimal digits";
    }
    return std::nullopt;
}

// Decides whether the module gets a display. Without --dialog it never
// does; with --dialog the display must open. Returns an error text.
std::optional<std::string> PrepareDisplay(bool dialog) {
    if (!dialog) {
        ForgetDisplay();
        return std::nullopt;
    }
    const std::string display = ConfiguredDisplay();
    if (display.empty()) return std::string("--dialog needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
    if (!DisplayOpens()) return "--dialog needs a display, and " + display + " cannot be opened";
    return std::nullopt;
}

// True when the module's preset folder holds preset `name`, as the module
// finds a played preset: a name that would leave the folder names none.
bool PresetExists(const std::string& moduleFolder, const std::string& name) {
    return IsEntryName(name) &&
           FileExists(moduleFolder + "/" + KindFolderName(kPresetKind) + "/" + name + KindExtension(kPresetKind));
}

// Reads the input's pictures on a thread of its own, so that decoding
// overlaps the loading of the module and the look-up of the preset, which
// do not need the pixels; with one page, the filter may start (and draw its
// lines) while the pixels are still being decoded. A reader that goes
// before its read is done tells the read to stop and waits for it.
class PictureReader {
public:
    explicit PictureReader(const ApplyArguments& args) : args_(args) {
        try {
            thread_ = std::thread([this] { Read(); });
        } catch (const std::system_error&) {
            Read();  // no thread to spare: read now
        }
    }
    ~PictureReader() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // Waits until the layer of a one-page read has its size, mode and
    // buffer, or until the read is over. True in the first case: the
    // layer's geometry in `pictures` and the notes in `notes` may then be
    // used (the pixels only after Wait). False: the read ended first; Wait
    // gives its outcome.
    bool WaitForLayer() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return layerReady_ || finished_; });
        return layerReady_;
    }

    // Waits for the read and gives its outcome; the pictures and the notes
    // for standard error are then in `pictures` and `notes`.
    IoResult Wait() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

    std::vector<Picture> pictures;
    std::vector<std::string> notes;

private:
    void Read() {
        result_ = ReadPictures(
            args_.input, kPixelLimit, args_.pages,
            [this] {
                HoldIfAsked("decode");
                return Interrupted() || stop_.load();
            },
            &pictures, &notes,
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                layerReady_ = true;
                changed_.notify_all();
            });
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    const ApplyArguments& args_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool layerReady_ = false;  // under mutex_
    bool finished_ = false;    // under mutex_
    IoResult result_;
    std::thread thread_;
};

int RunApply(const ApplyArguments& args) {
    // Everything that can be checked before the work is checked first.
    if (IoResult out = CheckOutputPath(args.output); !out.ok()) {
        Say(out.message);
        return kExitError;
    }
    PictureReader reader(args);
    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(args.module, &error)) {
        Say(error);
        return kExitError;
    }
    // A preset that does not exist is played as "latest", without a word
    // from the module.
    if (args.preset && !PresetExists(module.Folder(), *args.preset)) {
        const std::string what = "--preset " + *args.preset + ": there is no such preset in " + module.Folder() +
                                 "/preset; the filter would use \"latest\" instead";
        if (!args.allowFallback) {
            Say(what + "; " + args.output + " was not written (--allow-fallback accepts that)");
            return kExitError;
        }
        Say("note: " + what);
    }
    // Settings for this run only: a preset of the run made from the played one
    // (or "latest", as the filter would use), removed when the run ends.
    RunPreset runPreset;
    if (args.settings.Any()) {
        const std::string base = args.preset && PresetExists(module.Folder(), *args.preset) ? *args.preset : "latest";
        if (const int status = runPreset.Write(module.Folder(), base, args.settings, args.verbose, args.allowFallback,
                                               args.output)) {
            return status;
        }
    }

    // With one page and no dialog, the filter starts as soon as the layer's
    // size is known, and draws its lines while the pixels are decoded; the
    // host hands them over once they are all there. A dialog shows the
    // picture from its start, so it waits for the whole read.
    const bool decoding = !args.dialog && reader.WaitForLayer();
    std::vector<Picture>& pictures = reader.pictures;
    for (const std::string& note : reader.notes) Say("note: " + note);
    // The exit status of a read or write that failed or was cancelled,
    // after saying why; none for one that succeeded.
    const auto ioFailure = [&](const IoResult& io) -> std::optional<int> {
        if (io.status == IoStatus::kCancelled) {
            Say("cancelled; " + args.output + " was not written");
            return kExitCancelled;
        }
        if (!io.ok()) {
            Say(io.message);
            return kExitError;
        }
        return std::nullopt;
    };
    if (!decoding) {
        if (const std::optional<int> status = ioFailure(reader.Wait())) return *status;
    }
    if (pictures.size() > 1) {
        if (IoResult out = CheckOutputPath(args.output, pictures.size()); !out.ok()) {
            Say(out.message);
            return kExitError;
        }
    }

    hostkit::RunOptions options;
    std::optional<std::vector<uint8_t>> selection;
    hostkit::HostImage& first = pictures.front().layer;
    for (const Picture& picture : pictures) {
        const hostkit::HostImage& layer = picture.layer;
        const std::string where = pictures.size() > 1 ? " page " + std::to_string(&picture - pictures.data()) : "";
        if (args.rect) {
            const VRect& r = *args.rect;
            if (r.right <= r.left || r.bottom <= r.top) {
                Say("--rect " + args.rectText + ": the rectangle is empty (right must exceed left, bottom top)");
                return kExitError;
            }
            if (r.left < 0 || r.top < 0 || r.right > layer.width || r.bottom > layer.height) {
                Say("--rect " + args.rectText + ": the rectangle does not lie inside the " + std::to_string(layer.width) +
                    " x " + std::to_string(layer.height) + " picture " + args.input + where);
                return kExitError;
            }
        } else if (layer.width != first.width || layer.height != first.height) {
            Say(args.input + where + ": the pages differ in size; one file cannot hold them all");
            return kExitError;
        }
    }
    if (args.rect) options.filterRect = *args.rect;
    const VRect filter = options.filterRect.value_or(VRect{0, 0, first.height, first.width});
    if (args.mask) {
        std::vector<uint8_t> mask;
        const IoResult read = ReadMask(*args.mask, filter.right - filter.left, filter.bottom - filter.top, &mask);
        if (!read.ok()) {
            Say(read.message);
            return kExitError;
        }
        options.selection = std::move(mask);
    }
    hostkit::BlackIn(first.imageMode, options.foreColor);
    if (args.colour) {
        if (auto why = ResolveColour(*args.colour, first.imageMode, first.colourPlanes, options.foreColor)) {
            Say(*why);
            return kExitError;
        }
    }
    hostkit::WhiteIn(first.imageMode, options.backColor);
    if (args.lockedTransparency) {
        options.filterCase = options.selection ? filterCaseProtectedTransparencyWithSelection
                                               : filterCaseProtectedTransparencyNoSelection;
    }
    options.showDialog = args.dialog;
    options.playbackPreset = args.settings.Any() ? std::optional<std::string>(runPreset.name()) : args.preset;

    // The module's standard error is read during its calls: its messages
    // are passed on (and counted), its path diagnostics only with --verbose.
    hostkit::ModuleErrorCapture capture([&](hostkit::ModuleText kind, std::string_view piece) {
        if (kind == hostkit::ModuleText::kPathDiagnostic && !args.verbose) return;
        PassOn(piece);
    });
    std::string captureError;
    ProgressBar bar(!args.quiet);
    hostkit::FilterHost host(module.main());
    host.keepLastOutput = false;
    // The module writes straight into the picture: a run that fails writes
    // no file, so nothing needs the unfiltered pixels afterwards.
    host.outputInPlace = true;
    host.onAbort = [] { return Interrupted(); };
    if (decoding) host.pixelsReady = [&reader] { return reader.Wait().ok(); };
    std::string pageLabel;
    host.onProgress = [&](int32_t done, int32_t total) {
        const int16_t selector = host.CurrentSelector();
        const char* stage = selector == filterSelectorContinue ? "composite" : "render";
        HoldIfAsked(stage);
        bar.Show(pageLabel + (selector == filterSelectorContinue ? "compositing" : "drawing"),
                 selector == filterSelectorContinue ? done + 1 : done, total);
    };
    host.onColorServices = [](ColorServicesInfo& info) { return ChooseColourWithGtk(info); };
    host.beforeCall = [&](int16_t) {
        std::string why;
        if (!capture.Begin(&why) && captureError.empty()) captureError = why;
    };
    host.afterCall = [&](int16_t, int16_t) { capture.End(); };
    // With a display, Ctrl-C closes whatever box or dialog is up.
    std::optional<CloseWindowsWhenInterrupted> closer;
    if (args.dialog) {
        closer.emplace(&Interrupted, [] {
            if (HoldAsked("window")) Say("holding in window");
        });
    }

    std::optional<std::string> recorded;
    for (size_t page = 0; page < pictures.size(); ++page) {
        if (pictures.size() > 1) {
            pageLabel = "page " + std::to_string(page) + ": ";
            if (args.seed) {
                const uint32_t pageSeed =
                    static_cast<uint32_t>((uint64_t{*args.seed} + page) % (uint64_t{kLargestSeed} + 1));
                ::setenv("VELMARK_SEED", std::to_string(pageSeed).c_str(), 1);
            }
        }
        const hostkit::RunOutcome outcome = host.RunFilter(pictures[page].layer, options);
        bar.Finish();
        // A read that failed or was cancelled decides the run, whatever the
        // filter made of the pixels it could not have.
        if (decoding) {
            if (const std::optional<int> status = ioFailure(reader.Wait())) return *status;
        }
        const std::string where = pictures.size() > 1 ? " (page " + std::to_string(page) + ")" : "";

        if (!outcome.hostError.empty()) {
            Say(args.input + where + ": " + outcome.hostError + "; " + args.output + " was not written");
            return kExitError;
        }
        if (outcome.result == userCanceledErr || Interrupted()) {
            Say("cancelled; " + args.output + " was not written");
            return kExitCancelled;
        }
        if (outcome.result != noErr) {
            Say(module.path() + ": the filter failed with result " + std::to_string(outcome.result) + where + "; " +
                args.output + " was not written");
            return kExitError;
        }
        if (!args.allowFallback) {
            if (!captureError.empty()) {
                Say(captureError + "; " + args.output + " was not written (--allow-fallback writes it regardless)");
                return kExitError;
            }
            if (!args.dialog && capture.Count(hostkit::ModuleText::kMessage) > 0) {
                Say("the filter reported a problem" + where + " (its message is above) and fell back; " + args.output +
                    " was not written (--allow-fallback accepts the fallback)");
                return kExitError;
            }
            if (!outcome.startRequest.Any()) {
                Say("the filter asked for no part of the picture" + where + ", so nothing changed; " + args.output +
                    " was not written (--allow-fallback writes it unchanged)");
                return kExitError;
            }
        }
        if (outcome.recordedPreset) recorded = outcome.recordedPreset;
    }
    closer.reset();

    const IoResult written = WritePictures(pictures, args.output, [] {
        HoldIfAsked("encode");
        return Interrupted();
    });
    if (const std::optional<int> status = ioFailure(written)) return *status;
    if (recorded && args.printRecorded && !args.settings.Any()) {
        std::printf("recorded Preset: %s\n", recorded->c_str());
        std::fflush(stdout);
    }
    return kExitDone;
}

// Reads the apply options after "apply"; returns a usage error text.
std::optional<ArgError> ParseApply(int argc, char** argv, int first, ApplyArguments* args) {
    std::vector<std::string> positional;
    for (OptionWords words(argc, argv, first); words.Next();) {
        const std::string& arg = words.Name();
        auto value = [&](std::string* out) -> std::optional<std::string> {
            std::optional<std::string> given = words.Value();
            if (!given) return arg + " needs a value";
            *out = std::move(*given);
            return std::nullopt;
        };
        auto flag = [&]() -> std::optional<std::string> {
            if (words.HasInlineValue()) return arg + " takes no value";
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
        } else if (arg == "--page") {
            if (auto e = value(&v)) return e;
            int32_t page = 0;
            if (!ParseInt(v, 0, INT32_MAX, &page)) return "--page " + v + ": give a page number, 0 for the first page";
            if (args->pages.kind == PageChoice::Kind::kAll) return std::string("give --page or --all-pages, not both");
            args->pages = PageChoice{PageChoice::Kind::kOne, page};
        } else if (arg == "--all-pages") {
            if (auto e = flag()) return e;
            if (args->pages.kind == PageChoice::Kind::kOne) return std::string("give --page or --all-pages, not both");
            args->pages = PageChoice{PageChoice::Kind::kAll, 0};
        } else if (arg == "--dialog") {
            if (auto e = flag()) return e;
            args->dialog = true;
        } else if (arg == "--locked-transparency") {
            if (auto e = flag()) return e;
            args->lockedTransparency = true;
        } else if (arg == "--allow-fallback") {
            if (auto e = flag()) return e;
            args->allowFallback = true;
        } else if (arg == "--verbose") {
            if (auto e = flag()) return e;
            args->verbose = true;
        } else if (arg == "--quiet") {
            if (auto e = flag()) return e;
            args->quiet = true;
        } else if (arg == "--seed") {
            if (auto e = value(&v)) return e;
            if (auto e = ReadSeedOption(v, args)) return e;
        } else if (arg == "--set" || arg == "--layout" || arg == "--shape") {
            if (auto e = value(&v)) return e;
            if (auto why = AddRunSetting(arg, v, &args->settings)) return ArgError(*why, false);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return std::string("apply needs INPUT and OUTPUT");
    if (positional.size() > 2) return "apply takes INPUT and OUTPUT only; unexpected " + positional[2];
    if (args->dialog && args->settings.Any()) {
        return ArgError("--set, --layout and --shape change a run without the dialog (the dialog saves what it draws)",
                        false);
    }
    args->input = positional[0];
    args->output = positional[1];
    if (args->module.empty()) args->module = DefaultModule();
    return std::nullopt;
}

// Reads demo's arguments: [OUTPUT] [--seed N].
std::optional<ArgError> ParseDemo(int argc, char** argv, int first, ApplyArguments* args) {
    std::vector<std::string> positional;
    for (OptionWords words(argc, argv, first); words.Next();) {
        const std::string& arg = words.Name();
        if (arg == "--seed") {
            const std::optional<std::string> v = words.Value();
            if (!v) return ArgError("--seed needs a value");
            if (auto e = ReadSeedOption(*v, args)) return e;
        } else if (words.IsOption()) {
            return ArgError("unknown option " + words.Word() + " for demo");
        } else {
            positional.push_back(words.Word());
        }
    }
    if (positional.size() > 1) return ArgError("demo takes at most one OUTPUT");
    args->output = positional.empty() ? "demo.png" : positional[0];
    return std::nullopt;
}

// The demo's run: the bundled page, the demo preset, a fixed seed.
std::optional<ApplyArguments> DemoArguments(const ApplyArguments& given) {
    const std::string folder = ProgramFolder();
    ApplyArguments args = given;
    args.input = folder + "/" + kDemoSample;
    args.module = folder + "/" + kModuleFile;
    args.preset = kDemoPreset;
    args.printRecorded = false;
    // The lines fill the large panel, inside its border.
    args.rectText = "66,406,1134,1634";
    args.rect = ParseRect(args.rectText);
    const std::string preset = folder + "/preset/" + kDemoPreset + ".zelpreset";
    struct stat st{};
    if (::stat(preset.c_str(), &st) != 0) {
        Say(preset + ": the demo preset is missing; build the project first (scripts/build)");
        return std::nullopt;
    }
    // The same lines every time unless the caller chose a seed.
    if (!args.seedGiven && std::getenv("VELMARK_SEED") == nullptr) ::setenv("VELMARK_SEED", "1977", 1);
    return args;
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
    if (command == "list" || command == "show" || command == "save") {
        return RunEntryCommand(command, argc, argv, 2, DefaultModule());
    }
    if (command == "apply" || command == "demo") {
        ApplyArguments args;
        std::optional<ArgError> error =
            command == "apply" ? ParseApply(argc, argv, 2, &args) : ParseDemo(argc, argv, 2, &args);
        if (error) {
            if (error->showUsage) return UsageError(error->text);
            Say(error->text);
            return kExitUsage;
        }
        if (command == "demo") {
            std::optional<ApplyArguments> demo = DemoArguments(args);
            if (!demo) return kExitError;
            args = *demo;
        }
        // A seed that is not one is refused before anything runs; --seed
        // wins over VELMARK_SEED and is handed to the filter the same way.
        if (args.seedGiven) {
            ::setenv("VELMARK_SEED", std::to_string(*args.seed).c_str(), 1);
        } else if (auto why = ReadSeedVariable(&args.seed)) {
            Say(*why);
            return kExitUsage;
        }
        CatchInterrupts();
        // Before any thread starts: the display is tried in a child process.
        if (auto why = PrepareDisplay(args.dialog)) {
            Say(*why);
            return kExitError;
        }
        if (!StartImageLibrary(argv[0])) {
            Say("cannot start the image library (libvips)");
            return kExitError;
        }
        const int status = RunApply(args);
        StopImageLibrary();
        EndLine();
        if (command == "demo" && status == kExitDone) {
            std::printf("demo: focus lines drawn on %s\ndemo: the result is in %s\n", args.input.c_str(),
                        Absolute(args.output).c_str());
            std::fflush(stdout);
        }
        return status;
    }
    return UsageError("unknown command " + command);
}

}  // namespace velmark::hostprog

int main(int argc, char** argv) { return velmark::hostprog::Main(argc, argv); }
