// Image files for velmark-host, through libvips: reading a picture into a
// host layer, reading a selection mask, and writing the result safely.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostprog/hostkit/filter_host.h"

namespace velmark::hostprog {

// Pictures larger than this many pixels are refused before any pixel is
// decoded.
inline constexpr uint64_t kPixelLimit = uint64_t{1} << 28;

enum class IoStatus { kOk, kError, kCancelled };

struct IoResult {
    IoStatus status = IoStatus::kOk;
    std::string message;  // one line naming the file, for kError
    static IoResult Ok() { return {}; }
    static IoResult Error(std::string m) { return {IoStatus::kError, std::move(m)}; }
    static IoResult Cancelled() { return {IoStatus::kCancelled, {}}; }
    bool ok() const { return status == IoStatus::kOk; }
};

// A picture as a host layer, with what its file said beyond the pixels.
struct Picture {
    hostkit::HostImage layer;
    std::vector<uint8_t> iccProfile;  // empty: none
    double xres = 0, yres = 0;        // pixels per millimetre; 0: unknown
};

// Starts libvips (once). argv0: the program's name.
bool StartImageLibrary(const char* argv0);
void StopImageLibrary();

// Reads `path` into a layer: grey -> grayscale mode, RGB -> RGB mode, CMYK ->
// CMYK mode; the band after the colour bands is the transparency plane and
// any further bands are extra planes. 16-bit and floating-point samples are
// converted to 8 bits (a note says so). `cancelled` is asked between strips
// of rows. Notes for standard error are appended to *notes.
IoResult ReadPicture(const std::string& path, uint64_t pixelLimit, const std::function<bool()>& cancelled,
                     Picture* out, std::vector<std::string>* notes);

// Reads a selection mask: an 8-bit single-band grey image of exactly
// width x height pixels.
IoResult ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* out);

// Checks before any work that `path` can be written: it names a file type
// libvips can write, and its folder exists and is writable.
IoResult CheckOutputPath(const std::string& path);

// Writes the picture to `path` in the format of its extension: into a
// temporary file in the same folder, renamed into place only when every
// byte is written. On failure or cancellation nothing is left behind.
IoResult WritePicture(const Picture& picture, const std::string& path, const std::function<bool()>& cancelled);

}  // namespace velmark::hostprog
