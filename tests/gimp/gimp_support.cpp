/*
 * Test support for a GIMP plug-in, in four groups. First, a temporary profile folder supplies the
 * environment that the install script, GIMP and velmark-host all run under. Second, ScriptFu forks
 * GIMP in its own process group with that environment, then talks to its Script-Fu server over a
 * loopback TCP socket using length-prefixed frames. Third, libvips loads and saves Picture
 * buffers, and pure helpers make up, crop, bound and compare them. Fourth, GimpFixture keeps one
 * profile and one GIMP in static pointers for a whole test program and deletes them at suite
 * teardown.
 */
#include "tests/gimp/gimp_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/hostprog/child_process.h"

extern char** environ;

namespace velmark::test {

namespace {

using Clock = std::chrono::steady_clock;

void StartVips() {
    // The lambda runs once per process, and the static's initialisation is thread-safe. A cache
    // limit of zero stops libvips from keeping finished operations, so reading a file that GIMP
    // has just rewritten is not served from its cache.
    static const bool started = [] {
        if (VIPS_INIT("gimp_bridge_test") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    (void)started;
}

// A free TCP port on the loopback address (0 when none was found).
int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    // Zero-initialising leaves sin_port at 0, so bind lets the kernel choose a free port, and
    // getsockname reads that port back. The socket is closed before returning, so the port is free
    // again when GIMP binds it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

int ConnectLoopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A refused connection returns -1 instead of retrying; Connect does the retrying.
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Reads exactly n bytes before the deadline.
bool ReadFully(int fd, uint8_t* out, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        // The remaining time is recomputed on each pass, so partial reads and early poll returns
        // all share one deadline instead of each getting a full timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error such as an interrupted call loops back to the deadline check
        // instead of failing at once.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t got = ::read(fd, out, n);
        // Zero means the peer closed the connection, which counts as failure like a read error.
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::vector<std::string> EnvironmentFor(const std::map<std::string, std::string>& extra,
                                        const std::vector<std::string>& unset) {
    std::map<std::string, std::string> vars;
    // Entries without '=' are dropped. The map orders the result by name, and a repeated name
    // keeps its last value.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& name : unset) vars.erase(name);
    // Names in both `unset` and `extra` end up set, because the overlay runs after the removal.
    for (const auto& [name, value] : extra) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

ThrowAwayProfile::ThrowAwayProfile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmark-gimp-XXXXXX").string();
    // root_ is set only when mkdtemp succeeds, so the destructor removes nothing when it fails.
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    // No "gimp" folder: scripts/install-gimp has GIMP set the profile up.
    for (const char* folder : {"home", "config", "cache", "work"})
        std::filesystem::create_directories(Path(folder));
}

ThrowAwayProfile::~ThrowAwayProfile() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty() && std::getenv("VELMARK_KEEP_GIMP_PROFILE") == nullptr) std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> ThrowAwayProfile::Environment() const {
    // GIMP2_DIRECTORY points at a folder the constructor does not create; the install script is
    // left to create it.
    return {{"HOME", Path("home")},
            {"GIMP2_DIRECTORY", Path("gimp")},
            {"XDG_CONFIG_HOME", Path("config")},
            {"XDG_CACHE_HOME", Path("cache")},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"},
            {"LANGUAGE", ""},
            {"VELMARK_SEED", kSeed}};
}

InstallResult InstallPlugin(const ThrowAwayProfile& profile) {
    ChildOptions options;
    options.args = {std::string(VELMARK_SOURCE_DIR) + "/scripts/install-gimp"};
    options.env = profile.Environment();
    options.env["VELMARK_BUILD_DIR"] = VELMARK_BUILD_DIR;
    // Ten minutes, because the install runs GIMP to set the profile up.
    options.timeoutSeconds = 600;
    const ChildResult run = RunChild(options);
    // Standard output comes first and standard error after it, with nothing between them.
    return {run.exitCode, run.out + run.err};
}

ScriptFu::ScriptFu(const ThrowAwayProfile& profile, Kind kind, const std::string& prelude) {
    logPath_ = profile.Path("work/gimp-" + std::string(kind == Kind::kConsole ? "console" : "desktop") + ".log");
    const int port = FreeLoopbackPort();
    port_ = port;
    // A port of 0 means FreeLoopbackPort failed, so GIMP is not started and pid_ stays -1, which
    // leaves Connect and the destructor with nothing to do.
    if (port == 0) {
        startError_ = "no free loopback port";
        return;
    }
    // This is passed as the last -b batch command, so any prelude runs before the server starts
    // listening on `port`.
    const std::string server = "(plug-in-script-fu-server 1 \"127.0.0.1\" " + std::to_string(port) + " \"\")";
    std::vector<std::string> args;
    if (kind == Kind::kConsole) {
        args = {"gimp-console", "-i"};
    } else {
        // Messages on the console rather than in message windows.
        args = {"gimp", "--no-splash", "--console-messages"};
    }
    // No fonts and no brushes, patterns or other data: faster starts.
    args.insert(args.end(), {"-d", "-f"});
    if (!prelude.empty()) args.insert(args.end(), {"-b", prelude});
    args.insert(args.end(), {"-b", server});
    program_ = args[0];
    // The console kind has both display variables removed. The desktop kind keeps DISPLAY and
    // removes only WAYLAND_DISPLAY.
    const std::vector<std::string> env =
        EnvironmentFor(profile.Environment(), kind == Kind::kConsole
                                                  ? std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}
                                                  : std::vector<std::string>{"WAYLAND_DISPLAY"});
    std::vector<char*> argv, envp;
    // The pointers refer into `args` and `env`, which outlive the fork and exec below.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The log is opened before the fork so the child inherits it. O_CLOEXEC closes only this
    // descriptor at exec; the dup2 copies on stdout and stderr stay open.
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    // The child joins a new process group led by itself. The parent makes the same setpgid call,
    // so the group exists whichever side runs first, and the destructor can signal the whole
    // group.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent's copy of the log descriptor is closed. If it stayed open, the file would stay
    // open in the test program for the whole run.
    if (log >= 0) ::close(log);
    if (pid_ < 0) {
        startError_ = "cannot start " + args[0];
        return;
    }
    ::setpgid(pid_, pid_);
}

bool ScriptFu::Connect(int seconds) {
    // Calling Connect again on a live connection is a no-op that returns true.
    if (socket_ >= 0) return true;
    if (pid_ <= 0) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        int status = 0;
        // Each 200 ms retry first reaps the child if it has exited. Setting pid_ to -1 then keeps
        // the destructor from waiting on a process that no longer exists.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            startError_ = program_ + " ended before its Script-Fu server answered:\n" + Log();
            return false;
        }
        socket_ = ConnectLoopback(port_);
        if (socket_ >= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    startError_ = program_ + "'s Script-Fu server did not answer within " + std::to_string(seconds) +
                  " seconds:\n" + Log();
    return false;
}

ScriptFu::~ScriptFu() {
    if (socket_ >= 0) {
        // Asking GIMP to quit through the server lets it end on its own first; the result of the
        // send is not checked.
        Send("(gimp-quit 0)");
        ::close(socket_);
    }
    if (pid_ <= 0) return;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (Clock::now() < deadline) {
        // Polls every 100 ms for up to 30 seconds. Even after a clean exit the group is killed, so
        // plug-in processes left in it end too.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // plug-ins left behind
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

bool ScriptFu::Send(const std::string& expression) {
    // The length field is two bytes, so 65535 bytes is the largest expression that can be framed.
    if (socket_ < 0 || expression.size() > 0xFFFF) return false;
    // Frame: 'G', the length high byte, the length low byte, then the text. For example, a
    // 300-byte expression gets the bytes 0x01 and 0x2C.
    std::string message = "G";
    message += static_cast<char>((expression.size() >> 8) & 0xFF);
    message += static_cast<char>(expression.size() & 0xFF);
    message += expression;
    size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test program. The loop handles partial sends.
        const ssize_t n = ::send(socket_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

ScriptFu::Reply ScriptFu::Receive(int seconds) {
    Reply reply;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    uint8_t header[4];
    // A reply header has four bytes: 'G', an error flag, and a two-byte big-endian length. Any
    // other first byte is treated the same as no reply.
    if (socket_ < 0 || !ReadFully(socket_, header, 4, deadline) || header[0] != 'G') {
        reply.text = "no reply from GIMP within " + std::to_string(seconds) + " seconds";
        return reply;
    }
    const size_t length = (static_cast<size_t>(header[2]) << 8) | header[3];
    // Header and body share one deadline, so `seconds` bounds the whole reply.
    std::string body(length, '\0');
    if (!ReadFully(socket_, reinterpret_cast<uint8_t*>(body.data()), length, deadline)) {
        reply.text = "a truncated reply from GIMP";
        return reply;
    }
    // reply.error starts true, so every early return above reports an error. Only a complete frame
    // takes its flag from header[1].
    reply.error = header[1] != 0;
    reply.text = body;
    return reply;
}

bool ScriptFu::ReplyWaiting() const {
    if (socket_ < 0) return false;
    pollfd p{socket_, POLLIN, 0};
    // A zero timeout makes this check return at once. A closed peer also counts as readable, so
    // Receive then reports the failure.
    return ::poll(&p, 1, 0) > 0;
}

ScriptFu::Reply ScriptFu::Eval(const std::string& expression, int seconds) {
    // startError_ is empty when GIMP started normally, so the message then ends after the colon.
    if (!Send(expression)) return {true, "cannot send to GIMP: " + startError_};
    return Receive(seconds);
}

std::string ScriptFu::Log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    // A missing log file gives an empty string.
    text << in.rdbuf();
    return text.str();
}

std::string SchemeString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped. For example, a"b becomes "a\"b", with
        // surrounding quotes added.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string SchemeHelpers(const std::string& work) {
    // `path` joins names by plain string-append, so `work` must end in '/' or the names run into
    // the folder name.
    return "(define work " + SchemeString(work) + ")"
           " (define (path name) (string-append work name))"
           " (define (save-png img drw name)"
           "   (file-png-save2 RUN-NONINTERACTIVE img drw (path name) name 0 1 0 0 0 0 0 0 1))"
           " (define (save-tiff img drw name) (file-tiff-save RUN-NONINTERACTIVE img drw (path name) name 0))"
           " (define (save-selection img name)"
           "   (let ((copy (car (gimp-image-duplicate img))))"
           "     (gimp-image-convert-precision copy PRECISION-U8-LINEAR)"
           "     (save-png copy (car (gimp-image-get-selection copy)) name)"
           "     (gimp-image-delete copy)))";
}

uint16_t Picture::U16(int x, int y, int band) const {
    uint16_t v;
    // memcpy reads the sample at any alignment of the byte buffer; band b starts 2·b bytes into
    // the pixel.
    std::memcpy(&v, Pixel(x, y) + band * 2, 2);
    return v;
}

float Picture::Float(int x, int y, int band) const {
    float v;
    // Float samples are 4 bytes, so band b starts 4·b bytes into the pixel.
    std::memcpy(&v, Pixel(x, y) + band * 4, 4);
    return v;
}

std::optional<Picture> ReadPicture(const std::string& path, std::string* why) {
    StartVips();
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (image == nullptr) {
        *why = path + ": " + vips_error_buffer();
        vips_error_clear();
        return std::nullopt;
    }
    Picture picture;
    picture.width = vips_image_get_width(image);
    picture.height = vips_image_get_height(image);
    picture.bands = vips_image_get_bands(image);
    // Only 8-bit, 16-bit unsigned and float samples map onto sampleBytes; any other format is
    // rejected and the image is released.
    switch (vips_image_get_format(image)) {
        case VIPS_FORMAT_UCHAR: picture.sampleBytes = 1; break;
        case VIPS_FORMAT_USHORT: picture.sampleBytes = 2; break;
        case VIPS_FORMAT_FLOAT: picture.sampleBytes = 4; break;
        default:
            *why = path + ": unexpected sample format";
            g_object_unref(image);
            return std::nullopt;
    }
    size_t size = 0;
    // Writing to memory yields the interleaved pixel buffer. It is copied into the vector, and the
    // buffer from libvips is freed with g_free.
    void* bytes = vips_image_write_to_memory(image, &size);
    g_object_unref(image);
    if (bytes == nullptr) {
        *why = path + ": " + vips_error_buffer();
        vips_error_clear();
        return std::nullopt;
    }
    picture.data.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    g_free(bytes);
    return picture;
}

bool WritePng(const Picture& picture, const std::string& path) {
    StartVips();
    // Any sampleBytes other than 2 is written as 8-bit, including 4-byte float data.
    const bool deep = picture.sampleBytes == 2;
    VipsImage* memory = vips_image_new_from_memory(picture.data.data(), picture.data.size(), picture.width,
                                                   picture.height, picture.bands,
                                                   deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    if (memory == nullptr) return false;
    // Pictures with one or two bands (grey, with or without alpha) are tagged grey; three or more
    // are tagged RGB, so pngsave writes the matching colour type.
    const VipsInterpretation interpretation =
        picture.bands <= 2 ? (deep ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                           : (deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
    VipsImage* typed = nullptr;
    bool ok = vips_copy(memory, &typed, "interpretation", interpretation, nullptr) == 0 &&
              vips_pngsave(typed, path.c_str(), "compression", 1, "bitdepth", deep ? 16 : 8, nullptr) == 0;
    // The libvips error buffer is cleared on failure, so the next ReadPicture message starts
    // fresh.
    if (!ok) vips_error_clear();
    if (typed != nullptr) g_object_unref(typed);
    g_object_unref(memory);
    return ok;
}

Picture MadeUpPicture(int width, int height, int bands, int sampleBytes, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.bands = bands;
    picture.sampleBytes = sampleBytes;
    picture.data.resize(static_cast<size_t>(width) * height * picture.PixelBytes());
    uint32_t state = seed;
    const int top = sampleBytes == 2 ? 65535 : 255;
    uint8_t* out = picture.data.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                // The generator state advances once per sample, so the same seed and size always
                // give the same picture.
                state = state * 1664525u + 1013904223u;
                // The upper state bits give noise in the range -30 to 30.
                const int noise = static_cast<int>((state >> 16) % 61) - 30;
                // The gradient base is x·255/(width−1). For example, with width 64 and x = 63 it
                // is 255, and the result wraps modulo 256.
                int v = (x * 255 / std::max(1, width - 1) + y * 97 / std::max(1, height - 1) + b * 71 + noise) % 256;
                if (v < 0) v += 256;
                // The last band of a picture with alpha runs through every
                // opacity, fully transparent included.
                if ((bands == 2 || bands == 4) && b == bands - 1) v = (x * 7 + y * 5) % 256;
                // For 16-bit pictures, v is scaled by 257 and up to 256 extra units are added. At
                // v = 255 this passes 65535, so the clamp below caps it.
                const int sample = sampleBytes == 2 ? v * 257 + (static_cast<int>(state >> 8) % 257) % 257 : v;
                const int clamped = std::min(top, sample);
                if (sampleBytes == 2) {
                    const uint16_t s = static_cast<uint16_t>(clamped);
                    std::memcpy(out, &s, 2);
                } else {
                    *out = static_cast<uint8_t>(clamped);
                }
                out += sampleBytes;
            }
        }
    }
    return picture;
}

// Nothing is bounds-checked, so the rectangle must lie inside the source picture.
Picture Crop(const Picture& picture, int x, int y, int width, int height) {
    Picture part;
    part.width = width;
    part.height = height;
    part.bands = picture.bands;
    part.sampleBytes = picture.sampleBytes;
    const size_t rowBytes = static_cast<size_t>(width) * picture.PixelBytes();
    part.data.resize(rowBytes * static_cast<size_t>(height));
    for (int r = 0; r < height; ++r)
        std::memcpy(part.data.data() + r * rowBytes, picture.Pixel(x, y + r), rowBytes);
    return part;
}

std::optional<Box> NonZeroBounds(const Picture& mask) {
    // right = -1 marks that no non-zero pixel has been seen yet.
    int left = mask.width, top = mask.height, right = -1, bottom = -1;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const uint8_t* p = mask.Pixel(x, y);
            bool any = false;
            // Only the first sampleBytes bytes of each pixel are tested, which is the first band.
            for (size_t k = 0; k < static_cast<size_t>(mask.sampleBytes); ++k) any = any || p[k] != 0;
            if (!any) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    // Width and height are inclusive. For example, pixels at x = 3 and x = 5 give x = 3 and width
    // 3.
    return Box{left, top, right - left + 1, bottom - top + 1};
}

HostRun RunVelmarkHost(const ThrowAwayProfile& profile, const std::string& input, const std::string& output,
                       const std::vector<std::string>& options) {
    ChildOptions child;
    child.args = {std::string(VELMARK_BIN_DIR) + "/velmark-host", "apply", input, output, "--plugin",
                  profile.ModulePath(), "--quiet"};
    child.args.insert(child.args.end(), options.begin(), options.end());
    child.env = profile.Environment();
    const ChildResult run = RunChild(child);
    // Only the exit code and standard error are returned; velmark-host's standard output is
    // dropped.
    return {run.exitCode, run.err};
}

Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.bands != b.bands || a.sampleBytes != b.sampleBytes) {
        auto text = [](const Picture& p) {
            // For example, 64x48x4@16 is a 16-bit four-band picture.
            return std::to_string(p.width) + "x" + std::to_string(p.height) + "x" + std::to_string(p.bands) + "@" +
                   std::to_string(p.sampleBytes * 8);
        };
        d.geometry = text(a) + " against " + text(b);
        return d;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (std::memcmp(a.Pixel(x, y), b.Pixel(x, y), a.PixelBytes()) == 0) continue;
            // The post-increment compares the count before adding, so only the first differing
            // pixel in row-major order sets firstX and firstY.
            if (d.pixels++ == 0) {
                d.firstX = x;
                d.firstY = y;
            }
        }
    }
    return d;
}

ThrowAwayProfile* GimpFixture::profile_ = nullptr;
ScriptFu* GimpFixture::gimp_ = nullptr;
std::string GimpFixture::setupError_;

void GimpFixture::TearDownTestSuite() {
    // GIMP is deleted before the profile, so it quits and is reaped before its profile folder is
    // removed.
    delete gimp_;
    gimp_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

Picture GimpFixture::Read(const std::string& name) {
    std::string why;
    std::optional<Picture> picture = ReadPicture(Work(name), &why);
    if (!picture) ADD_FAILURE() << why;
    // On failure the test gets an empty Picture with 0×0 size, so later comparisons report a
    // geometry mismatch instead of crashing.
    return picture.value_or(Picture{});
}

std::string GimpFixture::Eval(const std::string& expression) {
    // Uses Eval's default 120-second wait, and the reply text is returned even when the expression
    // failed.
    const ScriptFu::Reply reply = gimp_->Eval(expression);
    if (reply.error) ADD_FAILURE() << "Script-Fu failed: " << reply.text << "\nfor: " << expression;
    return reply.text;
}

}  // namespace velmark::test
