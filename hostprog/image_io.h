// Image files for velmark-host, through libvips: reading a picture into a
// host layer, reading a selection mask, and writing the result safely.
//
// File names are always literal: a name such as "in.png[compression=9]" is
// that file, never a file with loader or saver options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hostprog/hostkit/filter_host.h"

namespace velmark::hostprog {

// Pictures larger than this many pixels (all pages together) are refused
// before any pixel is decoded.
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

// What a picture file says beyond the pixels, kept for the file written:
// the colour profile, EXIF, XMP and IPTC blocks, the EXIF fields and the
// resolution unit, and an animation's frame delays and loop count.
struct PictureMetadata {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blobs;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<int> delays;  // milliseconds per page; empty: none
    int loop = -1;            // -1: none
};

// A picture as a host layer, with what its file said beyond the pixels.
struct Picture {
    hostkit::HostImage layer;
    double xres = 0, yres = 0;  // pixels per millimetre; 0: unknown
    PictureMetadata metadata;
};

// Which pages of a file that holds several (a multi-page TIFF, an animated
// GIF or WebP) are read.
struct PageChoice {
    enum class Kind {
        kSingle,  // the file must hold one page
        kOne,     // page `page` (0 = the first)
        kAll,     // every page
    };
    Kind kind = Kind::kSingle;
    int page = 0;
};

// Starts libvips (once). argv0: the program's name.
bool StartImageLibrary(const char* argv0);
void StopImageLibrary();

// Reads the chosen pages of `path`, each into a layer, turned upright as
// its orientation tag says (the tag is then dropped): grey -> grayscale
// mode, RGB -> RGB mode, CMYK -> CMYK mode; the band after the colour bands
// is the transparency plane and any further bands are extra planes. 16-bit
// and floating-point samples are converted to 8 bits (a note says so).
// `cancelled` is asked between strips of rows. Notes for standard error are
// appended to *notes, each once.
//
// layerReady, when given and a single page is read: called once, on the
// reading thread, as soon as that page's layer has its size, mode, planes
// and buffer, before its pixels are decoded; the notes are complete by
// then. From that call on, *out keeps its size and the layer its geometry
// and buffer until ReadPictures returns, on failure too (the caller, who
// may have handed the layer on, drops it); only the pixels, the metadata
// and the resolution are still written.
IoResult ReadPictures(const std::string& path, uint64_t pixelLimit, const PageChoice& pages,
                      const std::function<bool()>& cancelled, std::vector<Picture>* out,
                      std::vector<std::string>* notes, const std::function<void()>& layerReady = {});

// Reads a selection mask: an 8-bit single-band grey image of exactly
// width x height pixels once turned upright.
IoResult ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* out);

// Checks before any work that `path` can be written: it names a file type
// libvips can write (one that holds several pages when pages > 1), and its
// folder exists and is writable.
IoResult CheckOutputPath(const std::string& path, size_t pages = 1);

// Writes the pictures as the pages of one file at `path`, in the format of
// its extension, with the metadata of the first: into a temporary file in
// the same folder, renamed into place only when every byte is written. On
// failure or cancellation nothing is left behind. Several pages must share
// their size and planes. A file it replaces keeps only its permission bits;
// a new file gets 0666 less the umask (a symbolic link is replaced, not
// followed).
IoResult WritePictures(const std::vector<Picture>& pages, const std::string& path,
                       const std::function<bool()>& cancelled);

}  // namespace velmark::hostprog
