// velmark-gimp: a GIMP 2.10 plug-in that runs the filter module velmark.8bf
// on the active drawable, as an image editor that loads such modules does.
//
// The plug-in links libgimp only (never libgimpui: that brings GTK 2, and the
// module's toolkit runs on GTK 3 in this process). It finds the module in its
// own folder, hands it the drawable's pixels under the selection bounds, the
// selection and GIMP's foreground colour, drives its selectors through the
// host library, and writes the result back as one undo step.
#include <gegl.h>
#include <libgimp/gimp.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gimp/layer_exchange.h"
#include "gimp/parent_window.h"
#include "host/filter_api.h"
#include "hostprog/gtk_colour.h"
#include "hostprog/hostkit/filter_host.h"
#include "hostprog/hostkit/module_loader.h"
#include "hostprog/hostkit/module_output.h"
#include "hostprog/hostkit/resource_decoder.h"
#include "store/data_store.h"
#include "store/entry_file.h"

namespace velmark::gimpbridge {

namespace {

constexpr const char* kProcedure = "plug-in-velmark";
constexpr const char* kModuleFile = "velmark.8bf";
// The filter's name and menu category when the module's property list
// cannot be read (a run then says why the module does not load).
constexpr const char* kFallbackName = "Quorrel";
constexpr const char* kFallbackCategory = "Pelmary";

// Progress: the render takes the first part of GIMP's bar, the composite
// the rest.
constexpr double kRenderShare = 0.8;

std::string ProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    const std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ModulePath() { return ProgramFolder() + "/" + kModuleFile; }

// What the module's property list says about its menu entry.
struct MenuEntry {
    std::string name = kFallbackName;
    std::string category = kFallbackCategory;
    std::string imageTypes = "RGB*, GRAY*";
};

MenuEntry ReadMenuEntry(const hostkit::LoadedModule& module) {
    MenuEntry entry;
    std::string error;
    unsigned int size = 0;
    const unsigned char* bytes = module.resource()(resourceTypePIPL, resourceIdFilter, &size);
    hostkit::PiplInfo pipl;
    if (bytes == nullptr || !hostkit::DecodePipl(std::span<const uint8_t>(bytes, size), &pipl, &error)) {
        g_printerr("velmark-gimp: %s: the module's property list cannot be read%s%s\n", module.path().c_str(),
                   bytes == nullptr ? "" : ": ", bytes == nullptr ? "" : error.c_str());
        return entry;
    }
    if (pipl.name && !pipl.name->empty()) entry.name = *pipl.name;
    if (pipl.category && !pipl.category->empty()) entry.category = *pipl.category;
    if (pipl.modes) {
        // The 'mode' flags, most significant bit first: bitmap, grayscale,
        // indexed, RGB, ... GIMP has RGB and grayscale of those.
        auto supports = [&](int mode) { return (*pipl.modes & (0x8000u >> mode)) != 0; };
        std::string types;
        if (supports(plugInModeRGBColor)) types = "RGB*";
        if (supports(plugInModeGrayScale)) types += types.empty() ? "GRAY*" : ", GRAY*";
        entry.imageTypes = types;
    }
    return entry;
}

// GIMP's menus use '/' as a separator and '_' for mnemonics.
std::string MenuText(std::string text) {
    std::replace(text.begin(), text.end(), '/', '-');
    std::string out;
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

void Query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
        {GIMP_PDB_STRING, const_cast<gchar*>("preset"),
         const_cast<gchar*>("Name of a saved preset, without folder or extension (non-interactive runs; empty: "
                            "\"latest\", the settings last confirmed in the dialog)")},
    };
    hostkit::LoadedModule module;
    std::string error;
    MenuEntry entry;
    if (module.Load(ModulePath(), &error)) {
        entry = ReadMenuEntry(module);
    } else {
        g_printerr("velmark-gimp: %s\n", error.c_str());
    }
    const std::string label = MenuText(entry.name) + "...";
    const std::string menu = "<Image>/Filters/" + MenuText(entry.category);
    gimp_install_procedure(
        kProcedure, "Draws comic speed lines: focus lines around an ellipse, parallel lines along a path",
        "Runs the filter module velmark.8bf on the drawable. Interactive: the filter's dialog. With last values: "
        "the preset used last in this session. Non-interactive: the named preset (\"latest\" when empty). The "
        "lines are drawn in the foreground colour, clipped by the selection; one undo step.",
        "velmark", "velmark", "2024", label.c_str(), entry.imageTypes.c_str(), GIMP_PLUGIN, G_N_ELEMENTS(args), 0,
        args, nullptr);
    gimp_plugin_menu_register(kProcedure, menu.c_str());
}

// ---------------------------------------------------------------------------

struct RunResult {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;  // for an error: what GIMP shows the user
};

RunResult Failure(const std::string& message) { return {GIMP_PDB_EXECUTION_ERROR, message}; }

// The preset used last in this GIMP session (kept by GIMP between runs).
std::optional<std::string> LastPreset() {
    const gint size = gimp_get_data_size(kProcedure);
    if (size <= 0 || size > 4096) return std::nullopt;
    std::vector<char> bytes(static_cast<size_t>(size));
    if (!gimp_get_data(kProcedure, bytes.data())) return std::nullopt;
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

void RememberPreset(const std::string& name) { gimp_set_data(kProcedure, name.c_str(), name.size() + 1); }

// True when the module's preset folder holds preset `name`, with the rules
// the module uses to find a played preset.
bool PresetExists(const std::string& moduleFolder, const std::string& name) {
    return IsEntryName(name) &&
           FileExists(moduleFolder + "/" + KindFolderName(kPresetKind) + "/" + name + KindExtension(kPresetKind));
}

// Runs without a display: the module's message boxes become lines on
// standard error, read by the host, and nothing waits for a click.
void HideDisplay() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

// The X11 id of GIMP's image window for the module's dialogs: the window
// the plug-in's progress belongs to (the image window it was started from,
// or the display a script reports its progress in), else the default
// display's window; 0 when there is none.
guint32 HostWindowId() {
    guint32 xid = static_cast<guint32>(gimp_progress_get_window_handle());
    if (xid == 0) {
        const gint32 display = gimp_default_display();
        if (display >= 0 && gimp_display_is_valid(display))
            xid = static_cast<guint32>(gimp_display_get_window_handle(display));
    }
    return xid;
}

// What the module wrote to standard error during the run.
struct ModuleText {
    std::vector<std::string> messages;  // message boxes shown without a display
    std::vector<std::string> notes;     // lines about itself ("velmark: ...")
};

std::string Trimmed(std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
    return std::string(piece);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

RunResult Run(GimpRunMode mode, gint32 image, gint32 drawable, const char* presetArgument) {
    const bool interactive = mode == GIMP_RUN_INTERACTIVE;
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable))
        return {GIMP_PDB_CALLING_ERROR, "the drawable does not exist"};

    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(ModulePath(), &error)) return Failure(error);
    const std::string filterName = ReadMenuEntry(module).name;
    if (gimp_drawable_is_indexed(drawable)) {
        return Failure(filterName +
                       " cannot draw on an indexed image: its lines need colours the palette may lack. Convert the "
                       "image to RGB first (Image > Mode > RGB).");
    }

    // GIMP keeps these from any change; say so before the filter runs.
    if (gimp_item_is_group(drawable))
        return Failure(filterName + " draws on a layer, not on a layer group: pick one of the group's layers.");
    if (gimp_item_get_lock_content(drawable))
        return Failure(filterName + " cannot draw on this layer: its pixels are locked (Layers dialog, Lock).");

    // Which preset the run plays back, if any.
    std::optional<std::string> preset;
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        preset = presetArgument != nullptr && *presetArgument != '\0' ? presetArgument : kLatestName;
    } else if (mode == GIMP_RUN_WITH_LAST_VALS) {
        preset = LastPreset().value_or(kLatestName);
    }

    guint32 hostWindowId = 0;
    if (interactive) {
        hostWindowId = HostWindowId();
        // GIMP's window ids are X11 ids (GIMP 2.10 runs on X11, also under
        // XWayland): the module's toolkit, and so this process's GTK, must
        // use X11 too.
        ::setenv("GDK_BACKEND", "x11", 1);
    } else {
        HideDisplay();
    }
    if (preset && !PresetExists(module.Folder(), *preset)) {
        // The module plays "latest" instead, without a word; the user hears
        // of it here.
        const std::string note = filterName + ": there is no preset \"" + *preset + "\" in " + module.Folder() + "/" +
                                 KindFolderName(kPresetKind) + "; \"" + kLatestName + "\" is used instead.";
        gimp_message(note.c_str());
    }

    LayerArea area;
    if (!FindArea(image, drawable, &area)) return {};  // the selection does not touch the drawable
    hostkit::HostImage layer = ReadLayer(area);
    const hostkit::HostImage before = layer;

    hostkit::RunOptions options;
    if (area.selection) options.selection = ReadSelection(area);
    GimpRGB colour;
    gimp_context_get_foreground(&colour);
    ColourToWork(area, colour, options.foreColor);
    gimp_context_get_background(&colour);
    ColourToWork(area, colour, options.backColor);
    if (gimp_item_is_layer(drawable)) {
        if (gimp_layer_is_floating_sel(drawable)) {
            options.filterCase = filterCaseFloatingSelection;
        } else {
            options.lockedTransparency = area.alpha && gimp_layer_get_lock_alpha(drawable);
        }
    }
    options.showDialog = interactive;
    options.playbackPreset = preset;

    ModuleText text;
    hostkit::ModuleErrorCapture capture([&](hostkit::ModuleText kind, std::string_view piece) {
        if (kind == hostkit::ModuleText::kPathDiagnostic) return;
        if (kind == hostkit::ModuleText::kMessage) text.messages.push_back(Trimmed(piece));
        if (kind == hostkit::ModuleText::kModuleNote) {
            std::string note = Trimmed(piece);
            if (note.rfind("velmark: ", 0) == 0) note.erase(0, 9);
            text.notes.push_back(note);
        }
        // Everything but the path diagnostics reaches GIMP's terminal too.
        const int fd = hostkit::ModuleErrorCapture::TerminalFd();
        while (!piece.empty()) {
            const ssize_t n = ::write(fd, piece.data(), piece.size());
            if (n <= 0) break;
            piece.remove_prefix(static_cast<size_t>(n));
        }
    });
    std::string captureError;

    gimp_progress_init((filterName + ": drawing lines").c_str());
    double shown = -1.0;
    hostkit::FilterHost host(module.main());
    host.keepLastOutput = false;
    host.onProgress = [&](int32_t done, int32_t total) {
        if (total <= 0) return;
        double fraction = std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
        fraction = host.CurrentSelector() == filterSelectorContinue ? kRenderShare + (1.0 - kRenderShare) * fraction
                                                                     : kRenderShare * fraction;
        // GIMP is told in steps of a hundredth: each report is a call across
        // the process boundary.
        if (std::fabs(fraction - shown) < 0.01 && fraction < 1.0) return;
        shown = fraction;
        gimp_progress_update(fraction);
    };
    if (interactive) host.onColorServices = [](ColorServicesInfo& info) { return hostprog::ChooseColourWithGtk(info); };
    host.beforeCall = [&](int16_t selector) {
        std::string why;
        // The module's toolkit has started GTK by now (at the first
        // selector); the start selector shows the module's windows.
        if (selector == filterSelectorStart && hostWindowId != 0 && host.record().platformData != nullptr) {
            void* window = WrapForeignWindow(hostWindowId, &why);
            if (window == nullptr) g_printerr("velmark-gimp: the filter's windows get no parent: %s\n", why.c_str());
            host.record().platformData->hwnd = window;
        }
        if (!capture.Begin(&why) && captureError.empty()) captureError = why;
    };
    host.afterCall = [&](int16_t, int16_t) { capture.End(); };

    const hostkit::RunOutcome outcome = host.RunFilter(layer, options);
    capture.End();
    gimp_progress_update(1.0);

    const std::string said = Joined(text.messages);
    const std::string reported = Joined(said.empty() ? text.notes : text.messages);
    if (!outcome.hostError.empty()) return Failure(filterName + ": " + outcome.hostError);
    if (outcome.result == userCanceledErr) return {GIMP_PDB_CANCEL, ""};
    if (outcome.result != noErr) {
        return Failure(filterName + " failed (result " + std::to_string(outcome.result) + ")" +
                       (reported.empty() ? "." : ":\n" + reported));
    }
    if (!captureError.empty() && !interactive) return Failure(filterName + ": " + captureError);
    if (!interactive && !said.empty()) {
        return Failure(filterName + " reported a problem, so the layer was left as it was:\n" + said);
    }
    if (!outcome.startRequest.Any()) {
        // The module drew nothing and said why in its own box (interactive);
        // a script learns it here.
        if (interactive) return {};
        return Failure(filterName + " asked for no part of the layer, so nothing was drawn.");
    }

    const std::string used = outcome.recordedPreset.value_or(preset.value_or(kLatestName));
    RememberPreset(PresetExists(module.Folder(), used) ? used : kLatestName);

    if (const std::string why = WriteBack(area, before, layer); !why.empty()) return Failure(filterName + ": " + why);
    if (interactive) gimp_displays_flush();
    return {};
}

void RunProcedure(const gchar* /*name*/, gint nparams, const GimpParam* params, gint* nreturn,
                  GimpParam** returnValues) {
    static GimpParam values[2];
    static std::string message;
    *nreturn = 1;
    *returnValues = values;
    values[0].type = GIMP_PDB_STATUS;

    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    gegl_init(nullptr, nullptr);

    RunResult result;
    if (nparams < 3) {
        result = {GIMP_PDB_CALLING_ERROR, "the procedure needs a run mode, an image and a drawable"};
    } else {
        const auto mode = static_cast<GimpRunMode>(params[0].data.d_int32);
        const char* preset = nparams >= 4 ? params[3].data.d_string : nullptr;
        if (mode == GIMP_RUN_NONINTERACTIVE && nparams < 4) {
            result = {GIMP_PDB_CALLING_ERROR, "a non-interactive run needs the preset argument"};
        } else {
            result = Run(mode, params[1].data.d_image, params[2].data.d_drawable, preset);
        }
    }
    values[0].data.d_status = result.status;
    if (result.status != GIMP_PDB_SUCCESS && !result.message.empty()) {
        message = result.message;
        *nreturn = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar*>(message.c_str());
    }
}

}  // namespace

}  // namespace velmark::gimpbridge

namespace {

void QueryProc() { velmark::gimpbridge::Query(); }

void RunProc(const gchar* name, gint nparams, const GimpParam* params, gint* nreturn, GimpParam** returnValues) {
    velmark::gimpbridge::RunProcedure(name, nparams, params, nreturn, returnValues);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, QueryProc, RunProc};

MAIN()
