#include "hostprog/image_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

namespace velmark::hostprog {

namespace {

// Owns one reference of a libvips object.
struct Unref {
    void operator()(void* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// libvips's pending error text as one line, and the buffer cleared.
std::string VipsReason() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            if (!out.empty() && out.back() != ' ') out += "; ";
        } else {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
    return out.empty() ? "libvips gave no reason" : out;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".png" of "dir/name.png"; empty when the name has no extension.
std::string SuffixOf(const std::string& path) {
    const std::string base = BaseOf(path);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) return {};
    return base.substr(dot);
}

bool IsFloat(VipsBandFormat f) { return f == VIPS_FORMAT_FLOAT || f == VIPS_FORMAT_DOUBLE; }
bool IsComplex(VipsBandFormat f) { return f == VIPS_FORMAT_COMPLEX || f == VIPS_FORMAT_DPCOMPLEX; }

// The file loader for `path` (a class of vips_foreign_map), found by the
// file's leading bytes, or by its suffix for formats that cannot be told by
// their bytes. The name is used as it is: libvips's own lookup would read a
// trailing "[...]" as options.
void* MatchLoader(void* item, void* a, void* /*b*/) {
    auto* loader = static_cast<VipsForeignLoadClass*>(item);
    const char* path = static_cast<const char*>(a);
    const char* nickname = VIPS_OBJECT_CLASS(loader)->nickname;
    if (nickname == nullptr || !g_str_has_suffix(nickname, "load")) return nullptr;  // not a file loader
    if (loader->is_a != nullptr) return loader->is_a(path) ? item : nullptr;
    const char** suffixes = VIPS_FOREIGN_CLASS(loader)->suffs;
    return suffixes != nullptr && vips_filename_suffix_match(path, suffixes) ? item : nullptr;
}

const char* FindLoader(const std::string& path) {
    void* found = vips_foreign_map("VipsForeignLoad", &MatchLoader, const_cast<char*>(path.c_str()), nullptr);
    vips_error_clear();
    return found != nullptr ? VIPS_OBJECT_CLASS(found)->nickname : nullptr;
}

// Opens `path` with the loader `loader` (a nickname), the name taken
// literally. sequential: the pixels are read once, top to bottom. page >= 0:
// that page alone, for loaders of files with pages. Null on failure (the
// reason is in libvips's error buffer).
ImagePtr OpenImage(const std::string& path, const char* loader, bool sequential, int page) {
    VipsOperation* operation = vips_operation_new(loader);
    if (operation == nullptr) return nullptr;
    GObjectClass* type = G_OBJECT_GET_CLASS(operation);
    auto has = [&](const char* name) { return g_object_class_find_property(type, name) != nullptr; };
    g_object_set(operation, "filename", path.c_str(), nullptr);
    if (sequential && has("access")) g_object_set(operation, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (has("fail-on")) g_object_set(operation, "fail-on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    if (page >= 0 && has("page") && has("n")) g_object_set(operation, "page", page, "n", 1, nullptr);
    VipsImage* image = nullptr;
    if (vips_cache_operation_buildp(&operation) == 0) g_object_get(operation, "out", &image, nullptr);
    vips_object_unref_outputs(VIPS_OBJECT(operation));
    g_object_unref(operation);
    return ImagePtr(image);
}

// Checks that `path` is a readable, non-empty file that libvips knows and
// sets *loader to the loader that reads it.
IoResult CheckReadable(const std::string& path, const char* what, const char** loader) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return IoResult::Error(path + ": cannot read the " + what + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return IoResult::Error(path + ": is a folder, not a " + what);
    if (st.st_size == 0) return IoResult::Error(path + ": the file is empty");
    if (::access(path.c_str(), R_OK) != 0)
        return IoResult::Error(path + ": cannot read the " + what + ": " + std::strerror(errno));
    *loader = FindLoader(path);
    if (*loader == nullptr)
        return IoResult::Error(path + ": not a picture in a format this host reads (PNG, JPEG, TIFF, WebP, ...)");
    return IoResult::Ok();
}

// Replaces *image by the result of one operation; false on failure.
template <typename Op>
bool Apply(ImagePtr& image, Op op) {
    VipsImage* out = nullptr;
    if (op(image.get(), &out) != 0) return false;
    image.reset(out);
    return true;
}

void OnEval(VipsImage* image, VipsProgress* /*progress*/, void* data) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(data);
    if (*cancelled && (*cancelled)()) vips_image_set_kill(image, TRUE);
}

// Decodes every row of `image` (8-bit samples, Coding none) straight into
// `dest`, which holds exactly its Xsize * Ysize * Bands bytes, on libvips's
// threads; `cancelled` is asked as the rows come in.
IoResult ReadRows(VipsImage* image, const std::string& path, const std::function<bool()>& cancelled, uint8_t* dest) {
    const size_t bytes = static_cast<size_t>(image->Xsize) * static_cast<size_t>(image->Ysize) * image->Bands;
    ImagePtr memory(vips_image_new_from_memory(dest, bytes, image->Xsize, image->Ysize, image->Bands,
                                               VIPS_FORMAT_UCHAR));
    if (!memory) return IoResult::Error(path + ": cannot read the picture: " + VipsReason());
    vips_image_set_progress(memory.get(), TRUE);
    g_signal_connect(memory.get(), "eval", G_CALLBACK(OnEval), const_cast<std::function<bool()>*>(&cancelled));
    const int written = vips_image_write(image, memory.get());
    if (cancelled && cancelled()) {
        vips_error_clear();
        return IoResult::Cancelled();
    }
    if (written != 0) return IoResult::Error(path + ": the picture is damaged or truncated: " + VipsReason());
    return IoResult::Ok();
}

}  // namespace

bool StartImageLibrary(const char* argv0) {
    if (VIPS_INIT(argv0) != 0) return false;
    // One picture at a time; no operation cache needed.
    vips_cache_set_max(0);
    return true;
}

void StopImageLibrary() { vips_shutdown(); }

namespace {

// Keeps what `image` says beyond its pixels that a file written from it
// should say too (as `vips copy` keeps it).
void KeepMetadata(VipsImage* image, PictureMetadata* out) {
    gchar** fields = vips_image_get_fields(image);
    for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) {
        const std::string name = *field;
        const GType type = vips_image_get_typeof(image, *field);
        if (type == VIPS_TYPE_BLOB && (name == VIPS_META_ICC_NAME || name == VIPS_META_EXIF_NAME ||
                                       name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME)) {
            const void* data = nullptr;
            size_t length = 0;
            if (vips_image_get_blob(image, *field, &data, &length) == 0 && data != nullptr) {
                const auto* bytes = static_cast<const uint8_t*>(data);
                out->blobs.emplace_back(name, std::vector<uint8_t>(bytes, bytes + length));
            }
        } else if (type == G_TYPE_STRING && (name.starts_with("exif-ifd") || name == VIPS_META_RESOLUTION_UNIT)) {
            const char* text = nullptr;
            if (vips_image_get_string(image, *field, &text) == 0 && text != nullptr) out->texts.emplace_back(name, text);
        } else if (name == "delay" && type == VIPS_TYPE_ARRAY_INT) {
            int* delays = nullptr;
            int count = 0;
            if (vips_image_get_array_int(image, *field, &delays, &count) == 0 && delays != nullptr)
                out->delays.assign(delays, delays + count);
        } else if (name == "loop" && type == G_TYPE_INT) {
            vips_image_get_int(image, *field, &out->loop);
        }
    }
    g_strfreev(fields);
    vips_error_clear();
}

// True when the orientation tag says the stored pixels are turned or
// mirrored.
bool NeedsTurning(VipsImage* image) {
    const int orientation = vips_image_get_orientation(image);
    return orientation >= 2 && orientation <= 8;
}

// Turns the picture upright as its orientation tag says, and drops the
// tag. Turning reads the pixels out of order, so the file is opened again
// for random access.
bool TurnUpright(const std::string& path, const char* loader, int page, ImagePtr& image) {
    ImagePtr random = OpenImage(path, loader, false, page);
    if (!random) return false;
    image = std::move(random);
    return Apply(image, [](VipsImage* in, VipsImage** o) { return vips_autorot(in, o, nullptr); });
}

void AddNote(std::vector<std::string>* notes, std::string note) {
    if (std::find(notes->begin(), notes->end(), note) == notes->end()) notes->push_back(std::move(note));
}

// Reads page `page` (-1: the file's only page) into *out; calls
// `layerReady` (when not null) once the layer is sized, before decoding.
IoResult ReadPage(const std::string& path, const char* loader, int page, uint64_t* pixelBudget,
                  const std::function<bool()>& cancelled, Picture* out, std::vector<std::string>* notes,
                  const std::function<void()>* layerReady) {
    // Only the header is read here; pixels are decoded strip by strip below.
    ImagePtr image = OpenImage(path, loader, true, page);
    if (!image) return IoResult::Error(path + ": not a readable picture: " + VipsReason());
    const std::string where = page >= 0 ? path + " page " + std::to_string(page) : path;

    const uint64_t w = static_cast<uint64_t>(image->Xsize), h = static_cast<uint64_t>(image->Ysize);
    if (w * h > *pixelBudget) {
        return IoResult::Error(where + ": " + std::to_string(w) + " x " + std::to_string(h) +
                               " pixels is more than this host's limit of " + std::to_string(kPixelLimit) +
                               " pixels" + (page > 0 ? " for all pages together" : ""));
    }
    *pixelBudget -= w * h;
    if (image->Bands > 16) return IoResult::Error(where + ": " + std::to_string(image->Bands) + " bands are too many");
    if (vips_image_get_typeof(image.get(), "palette-bit-depth") != 0)
        AddNote(notes, path + ": palette picture taken as " + (image->Bands >= 3 ? "RGB" : "grey"));
    if (NeedsTurning(image.get())) {
        if (!TurnUpright(path, loader, page, image))
            return IoResult::Error(where + ": cannot turn the picture upright: " + VipsReason());
    }

    if (image->Coding != VIPS_CODING_NONE && !Apply(image, [](VipsImage* in, VipsImage** o) {
            return vips_image_decode(in, o);
        }))
        return IoResult::Error(where + ": cannot decode the picture: " + VipsReason());

    VipsInterpretation interp = vips_image_get_interpretation(image.get());
    const VipsBandFormat format = image->BandFmt;
    if (IsComplex(format)) return IoResult::Error(where + ": complex-valued samples are not supported");
    if (format != VIPS_FORMAT_UCHAR) {
        bool converted;
        if (interp == VIPS_INTERPRETATION_scRGB || interp == VIPS_INTERPRETATION_RGB16) {
            converted = Apply(image, [](VipsImage* in, VipsImage** o) {
                return vips_colourspace(in, o, VIPS_INTERPRETATION_sRGB, nullptr);
            });
        } else if (interp == VIPS_INTERPRETATION_GREY16) {
            converted = Apply(image, [](VipsImage* in, VipsImage** o) {
                return vips_colourspace(in, o, VIPS_INTERPRETATION_B_W, nullptr);
            });
        } else if (format == VIPS_FORMAT_USHORT) {
            converted = Apply(image, [](VipsImage* in, VipsImage** o) { return vips_rshift_const1(in, o, 8, nullptr); });
        } else if (IsFloat(format)) {
            // Floating-point samples without a colour space of their own
            // are taken as 0..1 when they all lie there, else as 0..255.
            double maximum = 0;
            ImagePtr probe = OpenImage(path, loader, false, page);
            if (!probe || vips_max(probe.get(), &maximum, nullptr) != 0)
                return IoResult::Error(where + ": the picture is damaged or truncated: " + VipsReason());
            if (maximum <= 1.0) {
                converted = Apply(image, [](VipsImage* in, VipsImage** o) { return vips_linear1(in, o, 255.0, 0.0, nullptr); });
            } else {
                converted = true;
            }
        } else {
            converted = true;  // other integer samples: clipped by the cast
        }
        if (!converted || vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
            converted = converted && Apply(image, [](VipsImage* in, VipsImage** o) {
                return vips_cast(in, o, VIPS_FORMAT_UCHAR, nullptr);
            });
        }
        if (!converted) return IoResult::Error(where + ": cannot convert the samples to 8 bits: " + VipsReason());
        AddNote(notes, path + ": " +
                           (format == VIPS_FORMAT_USHORT || format == VIPS_FORMAT_SHORT ? std::string("16-bit")
                            : IsFloat(format) ? std::string("floating-point")
                                              : std::string("wide")) +
                           " samples converted to 8 bits");
        interp = vips_image_get_interpretation(image.get());
    }

    hostkit::HostImage& layer = out->layer;
    const int bands = image->Bands;
    if (interp == VIPS_INTERPRETATION_CMYK && bands >= 4) {
        layer.imageMode = plugInModeCMYKColor;
        layer.colourPlanes = 4;
    } else if (bands <= 2) {
        layer.imageMode = plugInModeGrayScale;
        layer.colourPlanes = 1;
    } else {
        switch (interp) {
            case VIPS_INTERPRETATION_LAB:
            case VIPS_INTERPRETATION_LABS:
            case VIPS_INTERPRETATION_LCH:
            case VIPS_INTERPRETATION_CMC:
            case VIPS_INTERPRETATION_XYZ:
            case VIPS_INTERPRETATION_YXY:
            case VIPS_INTERPRETATION_HSV:
                if (!Apply(image, [](VipsImage* in, VipsImage** o) {
                        return vips_colourspace(in, o, VIPS_INTERPRETATION_sRGB, nullptr);
                    }))
                    return IoResult::Error(where + ": cannot convert the colours to RGB: " + VipsReason());
                AddNote(notes, path + ": colours converted to RGB");
                break;
            default:
                break;
        }
        layer.imageMode = plugInModeRGBColor;
        layer.colourPlanes = 3;
    }
    const int planes = image->Bands;
    layer.transparency = planes > layer.colourPlanes;
    layer.extraPlanes = static_cast<int16_t>(planes > layer.colourPlanes + 1 ? planes - layer.colourPlanes - 1 : 0);
    layer.width = image->Xsize;
    layer.height = image->Ysize;
    try {
        // Every byte is decoded into below; on failure the layer is dropped.
        layer.AllocateUnset();
    } catch (const std::bad_alloc&) {
        return IoResult::Error(where + ": not enough memory for " + std::to_string(layer.width) + " x " +
                               std::to_string(layer.height) + " pixels");
    }
    if (layerReady != nullptr) (*layerReady)();
    if (IoResult rows = ReadRows(image.get(), where, cancelled, layer.pixels.data()); !rows.ok()) return rows;

    KeepMetadata(image.get(), &out->metadata);
    out->xres = image->Xres;
    out->yres = image->Yres;
    return IoResult::Ok();
}

}  // namespace

IoResult ReadPictures(const std::string& path, uint64_t pixelLimit, const PageChoice& choice,
                      const std::function<bool()>& cancelled, std::vector<Picture>* out,
                      std::vector<std::string>* notes, const std::function<void()>& layerReady) {
    out->clear();
    const char* loader = nullptr;
    if (IoResult check = CheckReadable(path, "picture", &loader); !check.ok()) return check;
    int pages = 1;
    {
        ImagePtr header = OpenImage(path, loader, true, -1);
        if (!header) return IoResult::Error(path + ": not a readable picture: " + VipsReason());
        pages = std::max(1, vips_image_get_n_pages(header.get()));
    }
    auto count = [&] { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); };
    std::vector<int> chosen;
    switch (choice.kind) {
        case PageChoice::Kind::kSingle:
            if (pages > 1) {
                return IoResult::Error(path + ": the file holds " + count() + "; choose one with --page N (0 to " +
                                       std::to_string(pages - 1) + ") or filter them all with --all-pages");
            }
            chosen = {-1};
            break;
        case PageChoice::Kind::kOne:
            if (choice.page < 0 || choice.page >= pages) {
                return IoResult::Error(path + ": there is no page " + std::to_string(choice.page) + "; the file holds " +
                                       count() + " (0 to " + std::to_string(pages - 1) + ")");
            }
            chosen = {pages > 1 ? choice.page : -1};
            break;
        case PageChoice::Kind::kAll:
            if (pages == 1) {
                chosen = {-1};
            } else {
                for (int p = 0; p < pages; ++p) chosen.push_back(p);
            }
            break;
    }
    uint64_t budget = pixelLimit;
    out->resize(chosen.size());
    bool announced = false;
    const std::function<void()> announce = [&] {
        announced = true;
        layerReady();
    };
    const std::function<void()>* ready = layerReady && chosen.size() == 1 ? &announce : nullptr;
    for (size_t k = 0; k < chosen.size(); ++k) {
        IoResult page = ReadPage(path, loader, chosen[k], &budget, cancelled, &(*out)[k], notes, ready);
        if (!page.ok()) {
            // A layer already announced may be in use: the caller drops it.
            if (!announced) out->clear();
            return page;
        }
    }
    return IoResult::Ok();
}

IoResult ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    const char* loader = nullptr;
    if (IoResult check = CheckReadable(path, "mask", &loader); !check.ok()) return check;
    ImagePtr image = OpenImage(path, loader, true, -1);
    if (!image) return IoResult::Error(path + ": not a readable mask: " + VipsReason());
    if (NeedsTurning(image.get()) && !TurnUpright(path, loader, -1, image))
        return IoResult::Error(path + ": cannot turn the mask upright: " + VipsReason());
    if (image->Xsize != width || image->Ysize != height) {
        return IoResult::Error(path + ": the mask is " + std::to_string(image->Xsize) + " x " +
                               std::to_string(image->Ysize) + " pixels; the filter rectangle is " +
                               std::to_string(width) + " x " + std::to_string(height));
    }
    if (image->Bands != 1 || image->BandFmt != VIPS_FORMAT_UCHAR || image->Coding != VIPS_CODING_NONE) {
        return IoResult::Error(path + ": the mask must be an 8-bit grey picture with one band (it has " +
                               std::to_string(image->Bands) + " band" + (image->Bands == 1 ? "" : "s") + " of " +
                               vips_enum_nick(VIPS_TYPE_BAND_FORMAT, image->BandFmt) + ")");
    }
    out->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return ReadRows(image.get(), path, nullptr, out->data());
}

namespace {

// The saver for a file name's suffix (".png"), taken literally; null when
// libvips writes no such files.
const char* FindSaver(const std::string& suffix) {
    // libvips reads a trailing "[...]" as saver options.
    if (suffix.empty() || suffix.back() == ']') return nullptr;
    const char* saver = vips_foreign_find_save_target(suffix.c_str());
    vips_error_clear();
    return saver;
}

// True when files of this saver (a class name such as
// "VipsForeignSaveTiffTarget") hold several pages.
bool SaverKeepsPages(const char* saver) {
    std::string name = saver;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* kind : {"tiff", "gif", "webp"})
        if (name.find(kind) != std::string::npos) return true;
    return false;
}

// Sets what the first page's file said on the image to write.
void ApplyMetadata(const PictureMetadata& metadata, size_t pages, VipsImage* image) {
    for (const auto& [name, bytes] : metadata.blobs)
        vips_image_set_blob_copy(image, name.c_str(), bytes.data(), bytes.size());
    for (const auto& [name, text] : metadata.texts) vips_image_set_string(image, name.c_str(), text.c_str());
    if (pages > 1 && metadata.delays.size() == pages)
        vips_image_set_array_int(image, "delay", metadata.delays.data(), static_cast<int>(pages));
    if (pages > 1 && metadata.loop >= 0) vips_image_set_int(image, "loop", metadata.loop);
    // The pixels are upright: an EXIF block kept from the file must not
    // turn them again.
    vips_image_set_int(image, VIPS_META_ORIENTATION, 1);
}

// What the encoder's progress reports look after: the caller's cancel
// test, and the bytes of the file already handed to the disk.
struct EncodeWatch {
    const std::function<bool()>* cancelled;
    int fd;
    off_t handedOver = 0;
};

// Asks the disk to start writing what the encoder has written so far, a
// few megabytes at a time, so that the flush at the end waits for the
// last part only.
void OnEncodeEval(VipsImage* image, VipsProgress* /*progress*/, void* data) {
    auto* watch = static_cast<EncodeWatch*>(data);
    if (*watch->cancelled && (*watch->cancelled)()) {
        vips_image_set_kill(image, TRUE);
        return;
    }
    constexpr off_t kStep = off_t{8} << 20;
    struct stat st{};
    if (::fstat(watch->fd, &st) == 0 && st.st_size - watch->handedOver >= kStep) {
        // Only a request to start writing; the fsync at the end is what
        // makes the file safe.
        ::sync_file_range(watch->fd, watch->handedOver, st.st_size - watch->handedOver, SYNC_FILE_RANGE_WRITE);
        watch->handedOver = st.st_size;
    }
}

// A message for a write that failed: the file-size limit of this process
// named as such.
std::string WriteFailure(const std::string& path, int fd) {
    struct rlimit limit{};
    struct stat st{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::fstat(fd, &st) == 0 &&
        static_cast<rlim_t>(st.st_size) >= limit.rlim_cur) {
        vips_error_clear();
        return path + ": writing failed: the file would be larger than this process may write (ulimit -f: " +
               std::to_string(limit.rlim_cur) + " bytes)";
    }
    return path + ": writing failed: " + VipsReason();
}

}  // namespace

IoResult CheckOutputPath(const std::string& path, size_t pages) {
    const std::string suffix = SuffixOf(path);
    if (suffix.empty())
        return IoResult::Error(path + ": no file type: end the name with .png, .jpg, .tif, .webp or another type");
    const char* saver = FindSaver(suffix);
    if (saver == nullptr) return IoResult::Error(path + ": this host cannot write " + suffix + " files");
    if (pages > 1 && !SaverKeepsPages(saver))
        return IoResult::Error(path + ": a " + suffix + " file holds one page; write the " + std::to_string(pages) +
                               " pages to a .tif, .gif or .webp file");
    const std::string folder = FolderOf(path);
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0)
        return IoResult::Error(path + ": the folder " + folder + " does not exist");
    if (!S_ISDIR(st.st_mode)) return IoResult::Error(path + ": " + folder + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return IoResult::Error(path + ": cannot write into the folder " + folder + ": " + std::strerror(errno));
    struct stat target{};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return IoResult::Error(path + ": is a folder");
    return IoResult::Ok();
}

IoResult WritePictures(const std::vector<Picture>& pages, const std::string& path,
                       const std::function<bool()>& cancelled) {
    if (pages.empty()) return IoResult::Error(path + ": there is no picture to write");
    if (IoResult check = CheckOutputPath(path, pages.size()); !check.ok()) return check;
    const Picture& first = pages.front();
    const hostkit::HostImage& layer = first.layer;
    if (layer.width <= 0 || layer.height <= 0) return IoResult::Error(path + ": the picture has no pixels");
    for (const Picture& page : pages) {
        const hostkit::HostImage& other = page.layer;
        if (other.width != layer.width || other.height != layer.height || other.Planes() != layer.Planes() ||
            other.imageMode != layer.imageMode)
            return IoResult::Error(path + ": the pages differ in size or colours; one file cannot hold them all");
    }

    VipsInterpretation interp = VIPS_INTERPRETATION_sRGB;
    if (layer.imageMode == plugInModeGrayScale) interp = VIPS_INTERPRETATION_B_W;
    if (layer.imageMode == plugInModeCMYKColor) interp = VIPS_INTERPRETATION_CMYK;
    std::vector<ImagePtr> memory;
    for (const Picture& page : pages) {
        ImagePtr m(vips_image_new_from_memory(page.layer.pixels.data(), page.layer.pixels.size(), layer.width,
                                              layer.height, layer.Planes(), VIPS_FORMAT_UCHAR));
        if (!m) return IoResult::Error(path + ": cannot prepare the picture: " + VipsReason());
        memory.push_back(std::move(m));
    }
    ImagePtr joined;
    if (memory.size() == 1) {
        joined = std::move(memory.front());
    } else {
        std::vector<VipsImage*> parts;
        for (const ImagePtr& m : memory) parts.push_back(m.get());
        VipsImage* stacked = nullptr;
        if (vips_arrayjoin(parts.data(), &stacked, static_cast<int>(parts.size()), "across", 1, nullptr) != 0)
            return IoResult::Error(path + ": cannot prepare the pages: " + VipsReason());
        joined.reset(stacked);
    }
    VipsImage* copied = nullptr;
    if (vips_copy(joined.get(), &copied, "interpretation", interp, "xres", first.xres > 0 ? first.xres : 1.0, "yres",
                  first.yres > 0 ? first.yres : 1.0, nullptr) != 0)
        return IoResult::Error(path + ": cannot prepare the picture: " + VipsReason());
    ImagePtr image(copied);
    ApplyMetadata(first.metadata, pages.size(), image.get());
    if (pages.size() > 1) vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, layer.height);

    // The temporary file sits beside the target so that the rename is
    // atomic; its name is short, so that the longest target names still
    // leave room for it.
    std::string temp = FolderOf(path) + "/.velmark-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return IoResult::Error(path + ": cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno));
    // A file that is replaced passes on its permission bits only (never
    // set-user-ID and the like); anything else that is replaced, a
    // symbolic link among them, counts as new.
    struct stat existing{};
    mode_t mode;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    auto discard = [&](IoResult result) {
        ::close(fd);
        ::unlink(temp.c_str());
        return result;
    };

    VipsTarget* target = vips_target_new_to_descriptor(fd);
    if (target == nullptr) return discard(IoResult::Error(path + ": cannot write: " + VipsReason()));
    EncodeWatch watch{&cancelled, fd};
    vips_image_set_progress(image.get(), TRUE);
    g_signal_connect(image.get(), "eval", G_CALLBACK(OnEncodeEval), &watch);
    const int written = vips_image_write_to_target(image.get(), SuffixOf(path).c_str(), target, nullptr);
    g_object_unref(target);
    if (cancelled && cancelled()) {
        vips_error_clear();
        return discard(IoResult::Cancelled());
    }
    if (written != 0) return discard(IoResult::Error(WriteFailure(path, fd)));
    if (::fsync(fd) != 0) return discard(IoResult::Error(path + ": writing failed: " + std::strerror(errno)));
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return IoResult::Error(path + ": writing failed: " + std::strerror(errno));
    }
    if (cancelled && cancelled()) {
        ::unlink(temp.c_str());
        return IoResult::Cancelled();
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return IoResult::Error(path + ": cannot put the file in place: " + std::strerror(err));
    }
    return IoResult::Ok();
}

}  // namespace velmark::hostprog
