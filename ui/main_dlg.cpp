/*
 * Runs the filter's modal settings dialog: it keeps the renderer's parameters and the controls in
 * step, runs a preview render on a thread after each change, and on Draw saves what was confirmed
 * as "latest". Controls are created at fixed positions, and RelayoutControls moves the
 * edge-anchored ones whenever the size changes. TransferParamsToControls shows the parameters,
 * while TransferControlsToParams rereads every control, stops the running render, writes the
 * parameters and starts a new render. While updatingControls is set, StartPreviewRender does
 * nothing, so the construction and the list syncing start at most one render, at their end. Each
 * render thread carries a serial number, and its progress and finish events count only while that
 * number is still the current one.
 */
#include "ui/main_dlg.h"

#include <gtk/gtk.h>
#include <wx/accel.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>

#include "base/messages.h"
#include "base/translate.h"
#include "engine/param_table.h"
#include "host/image_exchange.h"
#include "host/preview_image.h"
#include "store/data_store.h"
#include "ui/entry_lists.h"
#include "ui/gtk_style.h"
#include "ui/layout_dlg.h"
#include "ui/shape_dlg.h"
#include "ui/toolkit.h"

namespace velmark {

namespace {

// Translation keys come back as UTF-8 and are turned into wxString captions here.
wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }

// Set while a preview render is being started, so that nothing the start
// sets off starts another one in the middle of it.
bool g_startingRender = false;

// The range and page size a setting's controls offer.
const ParamSpec& Spec(const char* name) {
    const ParamSpec* spec = FindParam(name);
    // The table declares every field the dialog edits.
    return *spec;
}

// The index of the checked button among `buttons`, or 255 when none is.
template <size_t N>
uint8_t CheckedIndex(wxRadioButton* const (&buttons)[N]) {
    // The first checked button wins. The 255 it returns lies beyond every group used here, so
    // passing it back to CheckIndex leaves the group unchecked.
    for (size_t i = 0; i < N; ++i) {
        if (buttons[i]->GetValue()) return static_cast<uint8_t>(i);
    }
    return 255;
}

// Checks button `index` of the group; an index beyond the group checks none
// (the stored value has no button).
template <size_t N>
void CheckIndex(wxRadioButton* const (&buttons)[N], int index) {
    // Negative values and indices of N or more, such as the 255 from CheckedIndex, take the else
    // branch.
    if (index >= 0 && static_cast<size_t>(index) < N) {
        buttons[index]->SetValue(true);
    } else {
        for (wxRadioButton* b : buttons) b->SetValue(false);
    }
}

}  // namespace

// Every parameter control goes to OnControlChanged, which rereads all of the controls at once. The
// radio ranges cover kDirectionId..kFixationId (the directions and both draw-angle buttons) and
// kLocationId..kLocationId+3 (the four locations), so those buttons' ids must stay inside these
// ranges.
wxBEGIN_EVENT_TABLE(ZELMainDlg, wxDialog)
    EVT_CHOICE(ZELMainDlg::kPresetListId, ZELMainDlg::OnPresetSelected)
    EVT_CHOICE(ZELMainDlg::kLayoutListId, ZELMainDlg::OnLayoutSelected)
    EVT_CHOICE(ZELMainDlg::kShapeListId, ZELMainDlg::OnShapeSelected)
    EVT_CHECKBOX(ZELMainDlg::kAntialiasId, ZELMainDlg::OnControlChanged)
    EVT_CHECKBOX(ZELMainDlg::kCreateFromMaskId, ZELMainDlg::OnControlChanged)
    EVT_CHECKBOX(ZELMainDlg::kFixReleasePointId, ZELMainDlg::OnControlChanged)
    EVT_COMMAND_RANGE(ZELMainDlg::kDirectionId, ZELMainDlg::kFixationId, wxEVT_RADIOBUTTON,
                      ZELMainDlg::OnControlChanged)
    EVT_COMMAND_RANGE(ZELMainDlg::kLocationId, ZELMainDlg::kLocationId + 3, wxEVT_RADIOBUTTON,
                      ZELMainDlg::OnControlChanged)
    EVT_COMMAND_RANGE(ZELMainDlg::kDipId, ZELMainDlg::kTechnicalId, wxEVT_RADIOBUTTON, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kSpaceId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kStickingId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kHeightId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kLengthId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kMinLengthId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kThicknessId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kMinThicknessId, ZELMainDlg::OnControlChanged)
    EVT_ZELSLIDER_CHANGED(ZELMainDlg::kReleasePositionId, ZELMainDlg::OnControlChanged)
    EVT_SPINTEXT_UPDATED(ZELMainDlg::kFixationAngleId, ZELMainDlg::OnFixationAngle)
    EVT_COMMAND_SCROLL(ZELMainDlg::kWaveringId, ZELMainDlg::OnWavering)
    EVT_TOGGLEBUTTON(ZELMainDlg::kShowAllLayersId, ZELMainDlg::OnShowAllLayers)
    EVT_BUTTON(ZELMainDlg::kZoomOutId, ZELMainDlg::OnZoomOut)
    EVT_BUTTON(ZELMainDlg::kZoomInId, ZELMainDlg::OnZoomIn)
    EVT_BUTTON(ZELMainDlg::kColourId, ZELMainDlg::OnColour)
    EVT_BUTTON(wxID_OK, ZELMainDlg::OnDraw)
    EVT_BUTTON(wxID_CANCEL, ZELMainDlg::OnCancel)
    EVT_MENU(ZELMainDlg::kSavePresetId, ZELMainDlg::OnSavePreset)
    EVT_COMMAND(wxID_ANY, RenderProgressEvent, ZELMainDlg::OnRenderProgress)
    EVT_COMMAND(wxID_ANY, wxEVT_RENDER_FINISHED, ZELMainDlg::OnRenderFinished)
    EVT_SIZE(ZELMainDlg::OnSize)
    EVT_CHAR_HOOK(ZELMainDlg::OnCharHook)
wxEND_EVENT_TABLE()

ZELMainDlg::ZELMainDlg(EffectRenderer& effect, FilterRecord& hostRecord, const GtkParentWindow* hostWindow)
    : wxDialog(nullptr, wxID_ANY, Tr("Quorrel"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN |
                   wxFULL_REPAINT_ON_RESIZE,
               "dialog"),
      renderer(effect),
      record(hostRecord) {
    zoomStep = 0;
    // The flag stays set through the whole construction, so setting controls and selecting list
    // entries start no render. It is cleared just before the final TransferParamsToControls, which
    // starts the first one.
    updatingControls = true;
    SetClientSize(kClientWidth, kClientHeight);
    // The designed size becomes the minimum, so RelayoutControls never has to place controls in
    // less room than CreateControls laid them out for.
    SetMinSize(GetSize());

    CreateControls();
    ApplyCompactStyle(this);

    // Over the host's window, or the screen; a stored place wins.
    if (hostWindow != nullptr) {
        hostWindow->Adopt(this);
    } else {
        CentreOnScreen();
    }
    // This runs after the placement above, so a stored geometry overrides both the host's window
    // and the centring.
    LoadDialogGeometry(*this);

    SetRanges();
    fixationAngle->SetValue(90);
    // The toggle only offers something when the host supplied document info, so without it the
    // button is disabled.
    showAllLayers->Enable(record.documentInfo != nullptr);
    ShowForegroundColour();
    UpdateZoom();

    // Ctrl+S sends kSavePresetId as a menu command, which the event table routes to OnSavePreset.
    wxAcceleratorEntry save(wxACCEL_CTRL, 'S', kSavePresetId);
    SetAcceleratorTable(wxAcceleratorTable(1, &save));

    ListEntries(kPresetKind, *presetList);
    ListEntries(kLayoutKind, *layoutList);
    ListEntries(kShapeKind, *shapeList);
    // Each list starts on its latest entry, and the remembered index follows it. A cancelled
    // "<Create>" falls back to this index.
    SelectLatest(*presetList, presetIndex);
    SelectLatest(*layoutList, layoutIndex);
    SelectLatest(*shapeList, shapeIndex);

    RedrawThumbnail(DataKind::kLayout);
    RedrawThumbnail(DataKind::kShape);
    RelayoutControls();

    updatingControls = false;
    // With the flag now clear, this shows the parameters, moves the lists to the data's names and
    // starts the first preview render.
    TransferParamsToControls();
}

ZELMainDlg::~ZELMainDlg() {
    // The render thread is stopped first, and only then is the renderer's atomic progress target
    // emptied and the geometry stored.
    StopPreviewRender();
    renderer.progressTarget.store(nullptr);
    // This pairs with LoadDialogGeometry in the constructor.
    SaveDialogGeometry(*this);
}

// Positions here assume the designed client size. RelayoutControls later moves the controls
// anchored to the right and bottom edges.
void ZELMainDlg::CreateControls() {
    presetList = new wxChoice(this, kPresetListId, wxPoint(50, 10), wxSize(270, 20), 0, nullptr, 0,
                              wxDefaultValidator, "choice");
    preview = new ZELPreviewPanel();
    // The second `this` hands the preview the dialog itself, and the dialog's ShowAllLayers and
    // LayoutChanged answer the preview's requests.
    preview->Create(this, this, wxPoint(10, 30), wxSize(350, 350));
    preview->SetRenderer(&renderer, &record);

    zoomOutButton = new wxButton(this, kZoomOutId, "-", wxPoint(50, 380), wxSize(30, 20), 0, wxDefaultValidator,
                                 "button");
    zoomInButton = new wxButton(this, kZoomInId, "+", wxPoint(140, 380), wxSize(30, 20), 0, wxDefaultValidator,
                                "button");
    zoomLabel = new wxStaticText(this, wxID_ANY, "100%", wxPoint(80, 380), wxSize(60, 20),
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    showAllLayers = new wxToggleButton(this, kShowAllLayersId, Tr("Show all layers"), wxPoint(200, 380),
                                       wxSize(120, 20), 0, wxDefaultValidator, "toggle");

    drawOptionBox = new wxStaticBox(this, wxID_ANY, Tr("Draw option"), wxPoint(10, 410), wxSize(350, 50), 0,
                                    "groupBox");
    colourButton = new wxColorButton();
    colourButton->Create(this, wxPoint(20, 430), wxSize(40, 20), *wxBLACK);
    createFromMask = new wxCheckBox(this, kCreateFromMaskId, Tr("Create from mask"), wxPoint(210, 430),
                                    wxSize(140, 20), 0, wxDefaultValidator, "checkBox");
    antialias = new wxCheckBox(this, kAntialiasId, Tr("Antialias"), wxPoint(70, 430), wxSize(140, 20), 0,
                               wxDefaultValidator, "checkBox");

    // The gauge range of 0..1000 matches the clamp in OnRenderProgress.
    gauge = new wxGauge(this, kGaugeId, 1000, wxPoint(10, 474), wxSize(530, 14), wxGA_HORIZONTAL, wxDefaultValidator,
                        "gauge");
    drawButton = new wxButton(this, wxID_OK, Tr("Draw"), wxPoint(550, 470), wxSize(100, 20), 0, wxDefaultValidator,
                              "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Tr("Cancel"), wxPoint(650, 470), wxSize(100, 20), 0,
                                wxDefaultValidator, "button");
    // Enter draws, as Esc cancels.
    drawButton->SetDefault();

    // Pages are added only after both are built, and the layout page is shown first.
    notebook = new wxNotebook(this, kNotebookId, wxPoint(370, 10), wxSize(380, 450), 0, "notebook");
    CreateLayoutPage();
    CreateShapePage();
    notebook->AddPage(layoutPage, Tr("Layout"), true);
    notebook->AddPage(shapePage, Tr("Shape"), false);
}

void ZELMainDlg::CreateLayoutPage() {
    wxPanel* page = layoutPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                             "panel");
    const auto radio = [&](int id, const char* caption, wxPoint at, wxSize size, long style) {
        return new wxRadioButton(page, id, Tr(caption), at, size, style, wxDefaultValidator, "radioButton");
    };
    const auto box = [&](const char* caption, wxPoint at, wxSize size) {
        return new wxStaticBox(page, wxID_ANY, Tr(caption), at, size, 0, "groupBox");
    };

    layoutList = new wxChoice(page, kLayoutListId, wxPoint(10, 10), wxSize(170, 20), 0, nullptr, 0,
                              wxDefaultValidator, "choice");
    layoutPicture = new LineLayoutPanel();
    layoutPicture->Create(page, kLayoutPictureId, wxPoint(10, 30), wxSize(170, 170));
    // The thumbnail is display-only, with an empty limits rect and no settings panels, and it
    // shows renderer.params.layout itself. Loading into the parameters and calling Redraw is
    // therefore enough to update it.
    layoutPicture->Attach(false, PictureRect{0, 0, 0, 0}, nullptr, nullptr, &renderer.params.layout);

    directionBox = box("Direction", wxPoint(190, 10), wxSize(170, 110));
    // These captions are translation keys passed through Tr, so they must match the keys exactly
    // as written.
    const char* const directions[] = {"Right / Inside", "Left / Outside", "Point symmentry", "Line symmentry"};
    for (int i = 0; i < 4; ++i) {
        // wxRB_GROUP on the first button starts a group. The four directions exclude each other,
        // while Along path and Fixation start a group of their own.
        direction[i] = radio(kDirectionId + i, directions[i], wxPoint(200, 30 + 20 * i), wxSize(150, 20),
                             i == 0 ? wxRB_GROUP : 0);
    }

    drawAngleBox = box("Draw angle", wxPoint(190, 130), wxSize(170, 70));
    alongPath = radio(kAlongPathId, "Along path", wxPoint(200, 150), wxSize(150, 20), wxRB_GROUP);
    fixation = radio(kFixationId, "Fixation", wxPoint(200, 170), wxSize(100, 20), 0);
    fixationAngle = new wxSpinText();
    fixationAngle->Create(page, kFixationAngleId, wxPoint(300, 170), wxSize(50, 20));

    linesBox = box("Layout of lines", wxPoint(10, 210), wxSize(350, 100));
    space = new wxZELSlider();
    space->Create(page, kSpaceId, Tr(Spec("space").caption), wxPoint(20, 230), wxSize(330, 20));
    sticking = new wxZELSlider();
    sticking->Create(page, kStickingId, Tr(Spec("sticking").caption), wxPoint(20, 280), wxSize(330, 20));
    waveringCaption = new wxStaticText(page, wxID_ANY, Tr("Wavering"), wxPoint(20, 250), wxSize(100, 20), 0,
                                       "staticText");
    waveringLabel = new wxStaticText(page, wxID_ANY, Tr("None"), wxPoint(270, 250), wxSize(80, 20),
                                     wxBORDER_SUNKEN | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    // The slider range 0..4 indexes the five names in UpdateWaveringLabel.
    wavering = new wxSlider(page, kWaveringId, 0, 0, 4, wxPoint(120, 250), wxSize(150, 20), wxSL_HORIZONTAL,
                            wxDefaultValidator, "slider");

    locationBox = box("Location relationship", wxPoint(10, 320), wxSize(350, 50));
    const char* const locations[] = {"Fit", "Center", "Top-Left", "Bottom-Right"};
    const int xs[] = {25, 95, 165, 245};
    const int ws[] = {60, 70, 80, 110};
    for (int i = 0; i < 4; ++i) {
        location[i] = radio(kLocationId + i, locations[i], wxPoint(xs[i], 340), wxSize(ws[i], 20),
                            i == 0 ? wxRB_GROUP : 0);
        // Fit is checked only until TransferParamsToControls shows the stored location.
        if (i == 0) location[0]->SetValue(true);
    }
}

void ZELMainDlg::CreateShapePage() {
    wxPanel* page = shapePage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                            "panel");
    // Only the caption is set here; SetRanges later gives each slider its range and page size from
    // the same table entry.
    const auto slider = [&](int id, const char* name, int y) {
        auto* s = new wxZELSlider();
        s->Create(page, id, Tr(Spec(name).caption), wxPoint(20, y), wxSize(330, 20));
        return s;
    };

    shapeList = new wxChoice(page, kShapeListId, wxPoint(10, 10), wxSize(170, 20), 0, nullptr, 0,
                             wxDefaultValidator, "choice");
    shapePicture = new LineShapePanel();
    shapePicture->Create(page, kShapePictureId, wxPoint(10, 30), wxSize(350, 120));
    // The shape thumbnail is display-only and shows renderer.params.shape, just as the layout
    // thumbnail shows the layout.
    shapePicture->AttachShape(false, &renderer.params.shape);

    shapeBox = new wxStaticBox(page, wxID_ANY, Tr("Shape"), wxPoint(10, 160), wxSize(350, 90), 0, "groupBox");
    height = slider(kHeightId, "height", 180);
    length = slider(kLengthId, "length", 200);
    minLength = slider(kMinLengthId, "minLength", 220);

    penBox = new wxStaticBox(page, wxID_ANY, Tr("Pen"), wxPoint(10, 260), wxSize(350, 150), 0, "groupBox");
    nibCaption = new wxStaticText(page, wxID_ANY, Tr("Nib"), wxPoint(20, 280), wxSize(100, 20), 0, "staticText");
    dip = new wxRadioButton(page, kDipId, Tr("Dip"), wxPoint(130, 280), wxSize(80, 20), wxRB_GROUP,
                            wxDefaultValidator, "radioButton");
    technical = new wxRadioButton(page, kTechnicalId, Tr("Technical"), wxPoint(220, 280), wxSize(80, 20), 0,
                                  wxDefaultValidator, "radioButton");
    fixReleaseCaption = new wxStaticText(page, wxID_ANY, Tr("Fix release point"), wxPoint(20, 380), wxSize(310, 20),
                                         0, "staticText");
    // Right-aligned in its cell. (The toolkit's own right alignment on GTK
    // adds an empty label with spacing that needs more than the cell.)
    fixReleasePoint = new wxCheckBox(page, kFixReleasePointId, wxEmptyString, wxPoint(330, 380), wxSize(20, 20), 0,
                                     wxDefaultValidator, "checkBox");
    gtk_widget_set_halign(fixReleasePoint->GetHandle(), GTK_ALIGN_END);
    thickness = slider(kThicknessId, "thickness", 310);
    minThickness = slider(kMinThicknessId, "minThickness", 330);
    releasePosition = slider(kReleasePositionId, "releasePosition", 360);
}

// Slider ranges come from the parameter table, so the controls offer exactly the table's ranges.
// The constructor calls this before TransferParamsToControls puts the stored values in.
void ZELMainDlg::SetRanges() {
    const std::pair<wxZELSlider*, const char*> sliders[] = {
        {space, "space"},         {sticking, "sticking"},         {height, "height"},
        {length, "length"},       {minLength, "minLength"},       {thickness, "thickness"},
        {minThickness, "minThickness"}, {releasePosition, "releasePosition"},
    };
    for (const auto& [slider, name] : sliders) {
        const ParamSpec& spec = Spec(name);
        slider->SetRange(spec.minimum, spec.maximum);
        slider->SetPageSize(spec.pageSize);
    }
    const ParamSpec& angle = Spec("drawAngle");
    fixationAngle->SetRange(angle.minimum, angle.maximum);
}

void ZELMainDlg::ShowForegroundColour() {
    uint8_t rgb[3];
    // When SwatchColour gives no colour, the button keeps the one it had, which is black at
    // creation.
    if (SwatchColour(record.imageMode, record.foreColor, rgb)) colourButton->SetColour(wxColour(rgb[0], rgb[1], rgb[2]));
}

void ZELMainDlg::UpdateWaveringLabel() {
    static const char* const kNames[] = {"None", "Weaker", "Weak", "Strong", "Stronger"};
    const int value = wavering->GetValue();
    // For example, value 3 shows "Strong". Any value outside 1..4 shows "None".
    waveringLabel->SetLabel(Tr(kNames[value >= 1 && value <= 4 ? value : 0]));
}

void ZELMainDlg::UpdateZoom() {
    zoomOutButton->Enable(zoomStep > -3);
    zoomInButton->Enable(zoomStep < 3);
    // zoomStep stays within -3..3 because the buttons disable at the ends. Adding 3 maps it to
    // indices 0..6, so step -1 reads kPreviewZooms[2].
    const int percent = kPreviewZooms[std::clamp(zoomStep + 3, 0, 6)];
    zoomLabel->SetLabel(wxString::Format("%d%%", percent));
    preview->SetZoom(percent);
}

void ZELMainDlg::SelectLatest(wxChoice& list, int32_t& index) {
    // The remembered index and the visible selection both move to the latest entry.
    index = LatestItemIndex(list);
    list.SetSelection(index);
}

void ZELMainDlg::RedrawThumbnail(DataKind kind) {
    LayoutPanelBase* picture = kind == DataKind::kLayout ? static_cast<LayoutPanelBase*>(layoutPicture)
                                                         : static_cast<LayoutPanelBase*>(shapePicture);
    picture->Redraw();
    // Redraw repaints the backing bitmap and refreshes without erasing. This second refresh asks
    // for an erased repaint as well.
    picture->Refresh(true);
}

// ---------------------------------------------------------------------------
// Parameters and controls

void ZELMainDlg::TransferParamsToControls() {
    // While the flag is set, StartPreviewRender returns at once. SelectData below, which ends in
    // TransferControlsToParams, therefore starts nothing until the single render at the end.
    updatingControls = true;
    const EffectParams& p = renderer.params;
    antialias->SetValue(p.antialias != 0);
    createFromMask->SetValue(p.createFromMask != 0);
    // A stored direction with no button, such as 255 or anything from 4 up, leaves all four
    // unchecked.
    CheckIndex(direction, p.direction);
    const auto showAngle = [&] {
        // DrawAngleAlongPath is the along-path marker, and any other value is a fixed angle shown
        // in the spin box. In along-path mode the spin box keeps its previous value.
        if (p.drawAngle == DrawAngleAlongPath) {
            alongPath->SetValue(true);
        } else {
            fixation->SetValue(true);
            fixationAngle->SetValue(p.drawAngle);
        }
    };
    showAngle();
    space->SetValue(p.space);
    wavering->SetValue(p.wavering);
    UpdateWaveringLabel();
    sticking->SetValue(p.sticking);
    CheckIndex(location, p.locationRelationship);
    showAngle();
    // Nib 0 is Dip and nib 1 is Technical. Any other value leaves both unchecked.
    if (p.nib == 0) {
        dip->SetValue(true);
    } else if (p.nib == 1) {
        technical->SetValue(true);
    } else {
        dip->SetValue(false);
        technical->SetValue(false);
    }
    height->SetValue(p.height);
    length->SetValue(p.length);
    minLength->SetValue(p.minLength);
    thickness->SetValue(p.thickness);
    minThickness->SetValue(p.minThickness);
    releasePosition->SetValue(p.releasePosition);
    fixReleasePoint->SetValue(p.fixReleasePoint != 0);

    // The lists follow the names of the data; a name they do not hold is
    // shown as "<Latest>".
    const auto follow = [&](wxChoice& list, const std::string& name, DataKind kind) {
        // Named entries sit at 0..latest-1. A name not among them, kLatestName included, selects
        // the latest entry: a layout named "latest" gives wanted = latest.
        const int latest = LatestItemIndex(list);
        int wanted = latest;
        for (int i = 0; i < latest; ++i) {
            if (list.GetString(i).utf8_string() == name) {
                wanted = i;
                break;
            }
        }
        // Data is reloaded only when the selection changes. SelectData loads the entry into the
        // parameters, and its render cannot start yet because the flag is still set.
        if (wanted != list.GetSelection()) {
            list.SetSelection(wanted);
            SelectData(kind);
        }
    };
    follow(*layoutList, renderer.params.layout.name, DataKind::kLayout);
    follow(*shapeList, renderer.params.shape.name, DataKind::kShape);

    updatingControls = false;
    StartPreviewRender();
}

// The running render is stopped before the parameters it renders from change, and a new one starts
// after all of them are written.
void ZELMainDlg::TransferControlsToParams() {
    StopPreviewRender();
    EffectParams& p = renderer.params;
    p.antialias = antialias->GetValue() ? 1 : 0;
    p.createFromMask = createFromMask->GetValue() ? 1 : 0;
    // No checked direction stores 255, which CheckIndex later shows as no button.
    p.direction = CheckedIndex(direction);
    // In along-path mode the spin box's angle is not stored; the marker value replaces it.
    p.drawAngle = alongPath->GetValue() ? DrawAngleAlongPath : static_cast<int16_t>(fixationAngle->GetValue());
    p.space = space->GetValue();
    p.wavering = static_cast<uint8_t>(wavering->GetValue());
    p.sticking = sticking->GetValue();
    wxRadioButton* const locations[] = {location[0], location[1], location[2], location[3]};
    p.locationRelationship = CheckedIndex(locations);
    wxRadioButton* const nibs[] = {dip, technical};
    p.nib = CheckedIndex(nibs);
    p.height = height->GetValue();
    p.length = length->GetValue();
    p.minLength = static_cast<uint8_t>(minLength->GetValue());
    p.thickness = thickness->GetValue();
    p.minThickness = static_cast<uint8_t>(minThickness->GetValue());
    p.releasePosition = static_cast<uint8_t>(releasePosition->GetValue());
    p.fixReleasePoint = fixReleasePoint->GetValue() ? 1 : 0;
    StartPreviewRender();
}

// ---------------------------------------------------------------------------
// The preview render

void ZELMainDlg::StartPreviewRender() {
    // Two guards: nothing starts while controls are being set, and g_startingRender blocks
    // re-entry from anything the stop or the thread start sets off.
    if (updatingControls || g_startingRender) return;
    g_startingRender = true;
    StopPreviewRender();
    // Each start bumps renderSerial, and the thread carries that number. If Start fails,
    // renderThread stays empty (StopPreviewRender already reset it), which OnDraw treats as an
    // incomplete render.
    auto thread = std::make_unique<wxThreadEx>(renderer, this, ++renderSerial);
    if (thread->Start()) renderThread = std::move(thread);
    g_startingRender = false;
}

void ZELMainDlg::StopPreviewRender() {
    if (!renderThread) return;
    // The thread is asked to stop before its object is destroyed.
    renderThread->Stop();
    renderThread.reset();
}

bool ZELMainDlg::IsCurrentRender(const wxCommandEvent& event) const {
    // The serial travels in the event's extra long and is cast back to unsigned 32 bits to compare
    // with renderSerial. Events from any older thread are ignored.
    return static_cast<uint32_t>(event.GetExtraLong()) == renderSerial;
}

void ZELMainDlg::OnRenderProgress(wxCommandEvent& event) {
    // The value is clamped into the gauge's 0..1000 range.
    if (IsCurrentRender(event)) gauge->SetValue(std::clamp(event.GetInt(), 0, 1000));
}

void ZELMainDlg::OnRenderFinished(wxCommandEvent& event) {
    if (!IsCurrentRender(event)) return;
    // The gauge is emptied and the preview shows the finished picture.
    gauge->SetValue(0);
    preview->RedrawPreview(false);
}

// ---------------------------------------------------------------------------
// The preview's requests

bool ZELMainDlg::ShowAllLayers() const { return showAllLayers->GetValue(); }

void ZELMainDlg::LayoutChanged() {
    // The layout no longer holds what its entry holds: it is the working
    // layout now, which "Draw" keeps as "latest" and the preset "latest"
    // then names, so that repeating the filter draws these lines.
    renderer.params.layout.name = kLatestName;
    SelectLatest(*layoutList, layoutIndex);
    RedrawThumbnail(DataKind::kLayout);
    // The name is now kLatestName and the list already sits on latest, so follow finds no change
    // and reloads nothing. It only shows the controls and starts a new render.
    TransferParamsToControls();
}

// ---------------------------------------------------------------------------
// Lists

void ZELMainDlg::OnPresetSelected(wxCommandEvent&) {
    // Named presets lie before `latest`, `latest` itself stands for "latest", and latest + 1 is
    // "<Create>".
    const int selected = presetList->GetSelection();
    const int latest = LatestItemIndex(*presetList);
    if (selected == latest + 1) {
        // "<Create>": the current settings under a new name.
        AskEntryName(this, *presetList, presetIndex, renderer.params);
        // When the list is still on "<Create>" (no preset was made), it returns to the preset
        // selected before.
        if (presetList->GetSelection() == LatestItemIndex(*presetList) + 1) presetList->SetSelection(presetIndex);
    } else {
        // No selection (a negative index) loads "latest" as well.
        const std::string name = selected == latest || selected < 0 ? std::string(kLatestName)
                                                                    : presetList->GetString(selected).utf8_string();
        StopPreviewRender();
        // When loading fails, the list shows the latest entry instead of the name that failed.
        if (!renderer.params.Load(name)) presetList->SetSelection(LatestItemIndex(*presetList));
    }
    presetIndex = presetList->GetSelection();
    // A preset also names a layout and a shape, so both thumbnails redraw.
    // TransferParamsToControls then moves those lists to the loaded names and starts a render.
    layoutPicture->Redraw();
    shapePicture->Redraw();
    TransferParamsToControls();
}

void ZELMainDlg::OnLayoutSelected(wxCommandEvent&) { SelectData(DataKind::kLayout); }

void ZELMainDlg::OnShapeSelected(wxCommandEvent&) { SelectData(DataKind::kShape); }

void ZELMainDlg::SelectData(DataKind kind) {
    const bool isLayout = kind == DataKind::kLayout;
    wxChoice& list = isLayout ? *layoutList : *shapeList;
    int32_t& index = isLayout ? layoutIndex : shapeIndex;
    // Layout and shape share the LineData base, so a single Load call serves either kind.
    LineData& data = isLayout ? static_cast<LineData&>(renderer.params.layout)
                              : static_cast<LineData&>(renderer.params.shape);
    const int selected = list.GetSelection();
    const int latest = LatestItemIndex(list);

    if (selected == latest + 1) {
        // "<Create>": the editor of the kind.
        int outcome = wxCANCEL;
        if (isLayout) {
            LayoutDlg editor(this);
            outcome = editor.ShowModal();
            if (outcome == wxOK) {
                StopPreviewRender();
                // The editor's result is copied only after the render has stopped, so the thread
                // never sees a half-copied layout.
                editor.layout.CopyTo(renderer.params.layout);
            }
        } else {
            ShapeDlg editor(this);
            outcome = editor.ShowModal();
            if (outcome == wxOK) {
                StopPreviewRender();
                editor.WorkingShape().CopyTo(renderer.params.shape);
            }
        }
        if (outcome != wxOK) {
            // Cancelled (also by the close box or Esc): nothing changed.
            list.SetSelection(index);
            return;
        }
        // The list is rebuilt, and both it and the preset list move to latest, because the
        // parameters now match neither the selected preset nor a named entry.
        ListEntries(isLayout ? kLayoutKind : kShapeKind, list);
        SelectLatest(*presetList, presetIndex);
        SelectLatest(list, index);
    } else {
        const std::string name =
            selected == latest || selected < 0 ? std::string(kLatestName) : list.GetString(selected).utf8_string();
        StopPreviewRender();
        // As with presets, a failed load leaves the list on the latest entry.
        if (!data.Load(name)) list.SetSelection(LatestItemIndex(list));
    }
    index = list.GetSelection();
    RedrawThumbnail(kind);
    // The controls themselves are unchanged, but rereading them stops the old render and starts
    // one on the new data.
    TransferControlsToParams();
}

void ZELMainDlg::OnSavePreset(wxCommandEvent&) {
    // Ctrl+S follows the same path as "<Create>" in the preset list, including the fallback when
    // no name is given.
    AskEntryName(this, *presetList, presetIndex, renderer.params);
    if (presetList->GetSelection() == LatestItemIndex(*presetList) + 1) presetList->SetSelection(presetIndex);
}

// ---------------------------------------------------------------------------
// Controls

void ZELMainDlg::OnControlChanged(wxCommandEvent&) { TransferControlsToParams(); }

void ZELMainDlg::OnFixationAngle(wxCommandEvent&) {
    // The angle counts only while Fixation is checked, so edits made in along-path mode start no
    // render.
    if (fixation->GetValue()) TransferControlsToParams();
}

void ZELMainDlg::OnWavering(wxScrollEvent&) {
    UpdateWaveringLabel();
    // Several scroll events report one step; only a new value renders.
    if (wavering->GetValue() != renderer.params.wavering) TransferControlsToParams();
}

// No new render is needed; the preview redraws and reads the toggle through ShowAllLayers.
void ZELMainDlg::OnShowAllLayers(wxCommandEvent&) { preview->RedrawPreview(false); }

void ZELMainDlg::OnZoomOut(wxCommandEvent&) {
    // No bound check is made here; UpdateZoom disables the buttons at ±3 and clamps the index.
    --zoomStep;
    UpdateZoom();
}

void ZELMainDlg::OnZoomIn(wxCommandEvent&) {
    ++zoomStep;
    UpdateZoom();
}

void ZELMainDlg::OnColour(wxCommandEvent&) {
    // The dialog takes no input while the colour chooser is up, and it is enabled again whatever
    // the choice.
    Disable();
    if (ChooseForegroundColour(record)) {
        ShowForegroundColour();
        // A new colour only redraws the preview; it starts no render.
        preview->RedrawPreview(false);
    }
    Enable();
}

// ---------------------------------------------------------------------------
// Draw and Cancel

void ZELMainDlg::OnCharHook(wxKeyEvent& event) {
    // Enter draws wherever the keyboard is, as Esc cancels; only a focused
    // button keeps Enter for itself (Enter on "Cancel" cancels). Without
    // this a list or a number box would take the key.
    const int key = event.GetKeyCode();
    // Only plain Enter is taken. Modified Enter, Enter on a focused button and Enter while Draw is
    // disabled all pass through.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE &&
        dynamic_cast<wxButton*>(wxWindow::FindFocus()) == nullptr && drawButton->IsEnabled()) {
        wxCommandEvent draw(wxEVT_BUTTON, wxID_OK);
        draw.SetEventObject(drawButton);
        // The key becomes a Draw click, so OnDraw runs through the event table exactly as for the
        // button.
        ProcessWindowEvent(draw);
        return;
    }
    // Every other key, Esc included, goes on to the default handling.
    event.Skip();
}

void ZELMainDlg::OnDraw(wxCommandEvent&) {
    // A number being typed (Enter in its box draws) counts, as when the box
    // is left: its change reaches the parameters through the posted events.
    if (auto* typing = dynamic_cast<wxSliderTextCtrl*>(wxWindow::FindFocus())) {
        // Commit makes the typed text the control's value. Up to four rounds of pending events
        // then let the resulting change reach TransferControlsToParams before the render is
        // finished.
        typing->Commit();
        for (int hop = 0; hop < 4 && wxTheApp->HasPendingEvents(); ++hop) wxTheApp->ProcessPendingEvents();
    }
    // The dialog takes no input while the render is finished and the results saved.
    Disable();
    {
        // The render in progress is the picture the user confirms: it runs
        // to its end. Should the last one not have drawn every line (its
        // thread could not start, or it ran out of memory), the lines are
        // drawn here, so that the layer never gets a part of them.
        wxBusyCursor busy;
        // Finish runs the thread to its end, then Completed tells whether every line was drawn. No
        // thread at all counts as incomplete.
        const bool complete = renderThread != nullptr && (renderThread->Finish(), renderThread->Completed());
        renderThread.reset();
        // The whole render then runs here, on the dialog's thread, under the busy cursor.
        if (!complete) renderer.Render();
    }
    const int selected = presetList->GetSelection();
    // Only a named preset is passed back. "latest", "<Create>" or no selection give kLatestName.
    chosenPresetName = selected >= 0 && selected < LatestItemIndex(*presetList)
                           ? presetList->GetString(selected).utf8_string()
                           : std::string(kLatestName);
    // What the user confirmed is kept as "latest" of each kind; a repeat of
    // the filter and a recorded "latest" play it back. When it cannot be
    // written the user is told (the picture is drawn all the same).
    const bool saved[] = {renderer.params.Save(kLatestName, true), renderer.params.layout.Save(kLatestName, true),
                          renderer.params.shape.Save(kLatestName, true)};
    // kinds pairs with saved by index: preset, layout, shape. Each failed save shows its own
    // message naming that kind's path.
    const int kinds[] = {kPresetKind, kLayoutKind, kShapeKind};
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) continue;
        ShowMessage(BuildEntryPath(kinds[i], kLatestName) + "\n" + Translate("SaveErrorMsg"),
                    Translate("File write error"), kMsgOK | kMsgIconExclamation);
    }
    // RunMainDialog treats wxOK as confirmed.
    EndModal(wxOK);
}

void ZELMainDlg::OnCancel(wxCommandEvent&) {
    // Nothing is saved; the render stops before the dialog ends.
    StopPreviewRender();
    EndModal(wxCANCEL);
}

// ---------------------------------------------------------------------------
// Size

void ZELMainDlg::OnSize(wxSizeEvent& event) {
    // The size event can come before CreateControls has run (SetClientSize in the constructor),
    // when the notebook is still null.
    event.Skip();
    if (notebook != nullptr) RelayoutControls();
}

// The notebook is pinned to the right edge, Cancel and Draw to the bottom right, the gauge fills
// the bottom row to their left, and the preview takes what is left.
void ZELMainDlg::RelayoutControls() {
    const wxSize client = GetClientSize();
    const int cw = client.x, ch = client.y;

    wxRect nb = notebook->GetRect();
    // With a client 760 wide and a notebook 380 wide, nb.x = 760 - 380 - 10 = 370, the position
    // CreateControls uses.
    nb.x = cw - nb.width - 10;
    nb.y = 10;
    // With y at 10, the notebook ends 40 pixels above the bottom, leaving room for the button row.
    nb.height = ch - 50;
    notebook->SetSize(nb);

    wxRect cancel = cancelButton->GetRect();
    cancel.x = cw - cancel.width - 10;
    cancel.y = ch - cancel.height - 10;
    cancelButton->SetSize(cancel);

    wxRect draw = drawButton->GetRect();
    // Draw sits flush against Cancel's left edge, on the same row.
    draw.x = cancel.x - draw.width;
    draw.y = cancel.y;
    drawButton->SetSize(draw);

    wxRect g = gauge->GetRect();
    g.x = 10;
    // A 14-pixel gauge at ch - 27 and a 20-pixel button at ch - 30 share the centre line ch - 20.
    g.y = ch - g.height - 13;
    // Starting at x = 10, the gauge ends 10 pixels before Draw.
    g.width = draw.x - 20;
    gauge->SetSize(g);

    wxRect box = drawOptionBox->GetRect();
    // The box is centred in the space left of the notebook: with nb.x 370 and width 350, x = 10.
    box.x = (nb.x - box.width) / 2;
    box.y = ch - box.height - 40;
    drawOptionBox->SetSize(box);

    wxRect colour = colourButton->GetRect();
    colour.x = box.x + 10;
    colour.y = box.y + 20;
    colourButton->SetSize(colour);

    wxRect aa = antialias->GetRect();
    // GetRight() + 1 is the first pixel past the colour button, so with the button at 20 and 40
    // wide, Antialias starts at 60 + 9 = 69.
    aa.x = colour.GetRight() + 1 + 9;
    aa.y = colour.y;
    antialias->SetSize(aa);

    wxRect mask = createFromMask->GetRect();
    mask.x = aa.GetRight() + 1 + 9;
    mask.y = aa.y;
    createFromMask->SetSize(mask);

    wxRect presets = presetList->GetRect();
    // The list is centred between x = 10 and the notebook: with nb.x 370 and width 270, x = 45 +
    // 10 = 55.
    presets.x = (nb.x - presets.width - 10) / 2 + 10;
    presetList->SetSize(presets);

    wxRect view = preview->GetRect();
    view.x = 10;
    view.y = 30;
    // The preview leaves 10 pixels on the left and 20 before the notebook: with nb.x 370 it is 340
    // wide.
    view.width = nb.x - 30;
    // Starting at y = 30, the preview's bottom is box.y - 21, so the 20-pixel zoom row below it
    // ends at the top of the draw-option box.
    view.height = box.y - 50;
    preview->SetSize(view);
    const int below = view.GetBottom() + 1;

    for (wxWindow* w : {static_cast<wxWindow*>(zoomOutButton), static_cast<wxWindow*>(zoomLabel),
                        static_cast<wxWindow*>(zoomInButton)}) {
        wxRect r = w->GetRect();
        r.y = below;
        w->SetSize(r);
    }
    wxRect all = showAllLayers->GetRect();
    // The toggle is right-aligned, 41 pixels in from the preview's right edge.
    all.x = view.GetRight() + 1 - all.width - 41;
    all.y = below;
    showAllLayers->SetSize(all);

    // The whole dialog repaints, so the places the controls left are drawn again.
    Refresh();
}

// ---------------------------------------------------------------------------

int RunMainDialog(const HostParentWindow& parent, FilterRecord& record, std::string* chosenPresetName) {
    // Only a GTK parent window is adopted. For any other parent the cast gives null and the dialog
    // centres itself on the screen.
    ZELMainDlg dialog(Renderer(), record, dynamic_cast<const GtkParentWindow*>(&parent));
    if (dialog.ShowModal() != wxOK) return kDialogCancelled;
    // The preset name is handed back only when the dialog was confirmed, and only when the caller
    // asked for it.
    if (chosenPresetName != nullptr) *chosenPresetName = dialog.ChosenPresetName();
    return kDialogConfirmed;
}

}  // namespace velmark
