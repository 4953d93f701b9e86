#include "hostprog/image_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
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
using RegionPtr = std::unique_ptr<VipsRegion, Unref>;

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

// Checks that `path` is a readable, non-empty file that libvips knows.
IoResult CheckReadable(const std::string& path, const char* what) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return IoResult::Error(path + ": cannot read the " + what + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return IoResult::Error(path + ": is a folder, not a " + what);
    if (st.st_size == 0) return IoResult::Error(path + ": the file is empty");
    if (::access(path.c_str(), R_OK) != 0)
        return IoResult::Error(path + ": cannot read the " + what + ": " + std::strerror(errno));
    if (vips_foreign_find_load(path.c_str()) == nullptr) {
        vips_error_clear();
        return IoResult::Error(path + ": not a picture in a format this host reads (PNG, JPEG, TIFF, WebP, ...)");
    }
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

// Copies every row of `image` (8-bit, bands planes) into `dest`, strip by
// strip from the top, asking `cancelled` between strips.
IoResult ReadRows(VipsImage* image, const std::string& path, const std::function<bool()>& cancelled, uint8_t* dest) {
    RegionPtr region(vips_region_new(image));
    if (!region) return IoResult::Error(path + ": cannot read the picture: " + VipsReason());
    const int w = image->Xsize, h = image->Ysize;
    const size_t rowBytes = static_cast<size_t>(w) * image->Bands;
    constexpr int kStrip = 64;
    for (int y = 0; y < h; y += kStrip) {
        if (cancelled && cancelled()) return IoResult::Cancelled();
        VipsRect rect{0, y, w, std::min(kStrip, h - y)};
        if (vips_region_prepare(region.get(), &rect) != 0)
            return IoResult::Error(path + ": the picture is damaged or truncated: " + VipsReason());
        for (int k = 0; k < rect.height; ++k) {
            std::memcpy(dest + static_cast<size_t>(y + k) * rowBytes,
                        VIPS_REGION_ADDR(region.get(), 0, y + k), rowBytes);
        }
    }
    return IoResult::Ok();
}

void OnEval(VipsImage* image, VipsProgress* /*progress*/, void* data) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(data);
    if (*cancelled && (*cancelled)()) vips_image_set_kill(image, TRUE);
}

}  // namespace

bool StartImageLibrary(const char* argv0) {
    if (VIPS_INIT(argv0) != 0) return false;
    // One picture at a time; no operation cache needed.
    vips_cache_set_max(0);
    return true;
}

void StopImageLibrary() { vips_shutdown(); }

IoResult ReadPicture(const std::string& path, uint64_t pixelLimit, const std::function<bool()>& cancelled,
                     Picture* out, std::vector<std::string>* notes) {
    if (IoResult check = CheckReadable(path, "picture"); !check.ok()) return check;

    // Only the header is read here; pixels are decoded strip by strip below.
    ImagePtr image(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                            VIPS_FAIL_ON_TRUNCATED, nullptr));
    if (!image) return IoResult::Error(path + ": not a readable picture: " + VipsReason());

    const uint64_t w = static_cast<uint64_t>(image->Xsize), h = static_cast<uint64_t>(image->Ysize);
    if (w * h > pixelLimit) {
        return IoResult::Error(path + ": " + std::to_string(w) + " x " + std::to_string(h) +
                               " pixels is more than this host's limit of " + std::to_string(pixelLimit) +
                               " pixels");
    }
    if (image->Bands > 16) return IoResult::Error(path + ": " + std::to_string(image->Bands) + " bands are too many");
    if (vips_image_get_typeof(image.get(), "palette-bit-depth") != 0)
        notes->push_back(path + ": palette picture taken as " + (image->Bands >= 3 ? "RGB" : "grey"));

    if (image->Coding != VIPS_CODING_NONE && !Apply(image, [](VipsImage* in, VipsImage** o) {
            return vips_image_decode(in, o);
        }))
        return IoResult::Error(path + ": cannot decode the picture: " + VipsReason());

    VipsInterpretation interp = vips_image_get_interpretation(image.get());
    const VipsBandFormat format = image->BandFmt;
    if (IsComplex(format)) return IoResult::Error(path + ": complex-valued samples are not supported");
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
            ImagePtr probe(vips_image_new_from_file(path.c_str(), nullptr));
            if (!probe || vips_max(probe.get(), &maximum, nullptr) != 0)
                return IoResult::Error(path + ": the picture is damaged or truncated: " + VipsReason());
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
        if (!converted) return IoResult::Error(path + ": cannot convert the samples to 8 bits: " + VipsReason());
        notes->push_back(path + ": " +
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
                    return IoResult::Error(path + ": cannot convert the colours to RGB: " + VipsReason());
                notes->push_back(path + ": colours converted to RGB");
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
        layer.Allocate(0);
    } catch (const std::bad_alloc&) {
        return IoResult::Error(path + ": not enough memory for " + std::to_string(w) + " x " + std::to_string(h) +
                               " pixels");
    }
    if (IoResult rows = ReadRows(image.get(), path, cancelled, layer.pixels.data()); !rows.ok()) return rows;

    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0) {
        const void* data = nullptr;
        size_t length = 0;
        if (vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &data, &length) == 0 && data != nullptr)
            out->iccProfile.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    }
    out->xres = image->Xres;
    out->yres = image->Yres;
    return IoResult::Ok();
}

IoResult ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    if (IoResult check = CheckReadable(path, "mask"); !check.ok()) return check;
    ImagePtr image(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                            VIPS_FAIL_ON_TRUNCATED, nullptr));
    if (!image) return IoResult::Error(path + ": not a readable mask: " + VipsReason());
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

IoResult CheckOutputPath(const std::string& path) {
    const std::string suffix = SuffixOf(path);
    if (suffix.empty())
        return IoResult::Error(path + ": no file type: end the name with .png, .jpg, .tif, .webp or another type");
    if (vips_foreign_find_save_target(suffix.c_str()) == nullptr) {
        vips_error_clear();
        return IoResult::Error(path + ": this host cannot write " + suffix + " files");
    }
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

IoResult WritePicture(const Picture& picture, const std::string& path, const std::function<bool()>& cancelled) {
    if (IoResult check = CheckOutputPath(path); !check.ok()) return check;
    const hostkit::HostImage& layer = picture.layer;
    if (layer.width <= 0 || layer.height <= 0) return IoResult::Error(path + ": the picture has no pixels");

    ImagePtr memory(vips_image_new_from_memory(layer.pixels.data(), layer.pixels.size(), layer.width, layer.height,
                                               layer.Planes(), VIPS_FORMAT_UCHAR));
    if (!memory) return IoResult::Error(path + ": cannot prepare the picture: " + VipsReason());
    VipsInterpretation interp = VIPS_INTERPRETATION_sRGB;
    if (layer.imageMode == plugInModeGrayScale) interp = VIPS_INTERPRETATION_B_W;
    if (layer.imageMode == plugInModeCMYKColor) interp = VIPS_INTERPRETATION_CMYK;
    VipsImage* copied = nullptr;
    if (vips_copy(memory.get(), &copied, "interpretation", interp, "xres", picture.xres > 0 ? picture.xres : 1.0,
                  "yres", picture.yres > 0 ? picture.yres : 1.0, nullptr) != 0)
        return IoResult::Error(path + ": cannot prepare the picture: " + VipsReason());
    ImagePtr image(copied);
    if (!picture.iccProfile.empty())
        vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, picture.iccProfile.data(), picture.iccProfile.size());

    // The temporary file sits beside the target so that the rename is atomic.
    std::string temp = FolderOf(path) + "/." + BaseOf(path) + ".velmark-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return IoResult::Error(path + ": cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno));
    struct stat existing{};
    mode_t mode;
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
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
    vips_image_set_progress(image.get(), TRUE);
    g_signal_connect(image.get(), "eval", G_CALLBACK(OnEval), const_cast<std::function<bool()>*>(&cancelled));
    const int written = vips_image_write_to_target(image.get(), SuffixOf(path).c_str(), target, nullptr);
    g_object_unref(target);
    if (cancelled && cancelled()) {
        vips_error_clear();
        return discard(IoResult::Cancelled());
    }
    if (written != 0) return discard(IoResult::Error(path + ": writing failed: " + VipsReason()));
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
