// The filter's dialog "Quorrel": every setting of the effect, the preset,
// layout and shape lists with their editors, the colour, and a live preview
// that a worker thread renders again after every change; it ends with
// "Draw" (the settings are kept as "latest") or "Cancel".
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/effect_renderer.h"
#include "host/filter_api.h"
#include "host/plugin_main.h"
#include "ui/controls.h"
#include "ui/layout_panel.h"
#include "ui/preview_panel.h"
#include "ui/render_thread.h"
#include "ui/shape_panel.h"

namespace velmark {

class GtkParentWindow;

class ZELMainDlg final : public wxDialog, public PreviewOwner {
public:
    // Control ids.
    enum : int {
        kPresetListId = 0,
        kZoomOutId = 2,
        kZoomInId = 3,
        kShowAllLayersId = 4,
        kColourId = 5,
        kAntialiasId = 6,
        kCreateFromMaskId = 7,
        kNotebookId = 8,
        kLayoutListId = 9,
        kLayoutPictureId = 10,
        kDirectionId = 11,  // 11..14: "Right / Inside", "Left / Outside", point and line symmetry
        kAlongPathId = 15,
        kFixationId = 16,
        kFixationAngleId = 17,
        kSpaceId = 18,
        kWaveringId = 19,
        kStickingId = 20,
        kLocationId = 21,  // 21..24: "Fit", "Center", "Top-Left", "Bottom-Right"
        kShapeListId = 25,
        kShapePictureId = 26,
        kHeightId = 27,
        kLengthId = 28,
        kMinLengthId = 29,
        kDipId = 30,
        kTechnicalId = 31,
        kThicknessId = 32,
        kMinThicknessId = 33,
        kReleasePositionId = 34,
        kFixReleasePointId = 35,
        kGaugeId = 36,
        kSavePresetId = 37,  // Ctrl+S
    };
    // The client size the dialog is laid out for, and its smallest size.
    static constexpr int kClientWidth = 760, kClientHeight = 500;

    // Builds the dialog over the effect's parameters and the host's record
    // (neither owned; both outlive the dialog), centred on the host's window
    // (on the screen without one) unless a stored geometry places it, and
    // starts the first preview render.
    ZELMainDlg(EffectRenderer& renderer, FilterRecord& record, const GtkParentWindow* hostWindow = nullptr);
    // Stops and joins the render thread, leaves the renderer reporting to
    // the host again, and stores the dialog's position and size.
    ~ZELMainDlg() override;

    // Sets every control from the parameters (and the layout and shape lists
    // from the data's names), then starts a preview render.
    void TransferParamsToControls();
    // Stops the running render, copies every control into the parameters
    // and starts a new render.
    void TransferControlsToParams();
    // Starts a render of the current parameters on a new thread, after
    // stopping the running one. Does nothing while the controls are being
    // set.
    void StartPreviewRender();
    // The zoom buttons, label and the preview's zoom from zoomStep.
    void UpdateZoom();
    // Places the controls for the current client size.
    void RelayoutControls();

    // PreviewOwner
    bool ShowAllLayers() const override;
    // Cancels the running render and waits for its thread to end.
    void StopPreviewRender() override;
    void LayoutChanged() override;

    // After "Draw": the preset to record ("latest" for "<Latest>").
    const std::string& ChosenPresetName() const { return chosenPresetName; }
    // The thread of the render last started, or null once it was joined.
    wxThreadEx* RenderThread() const { return renderThread.get(); }
    EffectParams& Params() { return renderer.params; }

    // The controls.
    wxChoice* presetList = nullptr;
    ZELPreviewPanel* preview = nullptr;
    wxButton* zoomOutButton = nullptr;
    wxButton* zoomInButton = nullptr;
    wxStaticText* zoomLabel = nullptr;
    wxToggleButton* showAllLayers = nullptr;
    wxStaticBox* drawOptionBox = nullptr;
    wxColorButton* colourButton = nullptr;
    wxCheckBox* createFromMask = nullptr;
    wxCheckBox* antialias = nullptr;
    wxGauge* gauge = nullptr;
    wxButton* drawButton = nullptr;
    wxButton* cancelButton = nullptr;
    wxNotebook* notebook = nullptr;
    // Page "Layout".
    wxPanel* layoutPage = nullptr;
    wxChoice* layoutList = nullptr;
    LineLayoutPanel* layoutPicture = nullptr;
    wxStaticBox* directionBox = nullptr;
    wxRadioButton* direction[4] = {};
    wxStaticBox* drawAngleBox = nullptr;
    wxRadioButton* alongPath = nullptr;
    wxRadioButton* fixation = nullptr;
    wxSpinText* fixationAngle = nullptr;
    wxStaticBox* linesBox = nullptr;
    wxZELSlider* space = nullptr;
    wxZELSlider* sticking = nullptr;
    wxStaticText* waveringCaption = nullptr;
    wxStaticText* waveringLabel = nullptr;
    wxSlider* wavering = nullptr;
    wxStaticBox* locationBox = nullptr;
    wxRadioButton* location[4] = {};
    // Page "Shape".
    wxPanel* shapePage = nullptr;
    wxChoice* shapeList = nullptr;
    LineShapePanel* shapePicture = nullptr;
    wxStaticBox* shapeBox = nullptr;
    wxZELSlider* height = nullptr;
    wxZELSlider* length = nullptr;
    wxZELSlider* minLength = nullptr;
    wxStaticBox* penBox = nullptr;
    wxStaticText* nibCaption = nullptr;
    wxRadioButton* dip = nullptr;
    wxRadioButton* technical = nullptr;
    wxStaticText* fixReleaseCaption = nullptr;
    wxCheckBox* fixReleasePoint = nullptr;
    wxZELSlider* thickness = nullptr;
    wxZELSlider* minThickness = nullptr;
    wxZELSlider* releasePosition = nullptr;

    // The remembered selections of the three lists, and the zoom step.
    int32_t presetIndex = 0;
    int32_t layoutIndex = 0;
    int32_t shapeIndex = 0;
    int32_t zoomStep = 0;  // -3..3

private:
    enum class DataKind { kLayout, kShape };

    void CreateControls();
    void CreateLayoutPage();
    void CreateShapePage();
    void SetRanges();
    void ShowForegroundColour();
    void UpdateWaveringLabel();
    // The data selection flow of the layout or shape list.
    void SelectData(DataKind kind);
    // Redraws the layout or shape picture and refreshes it, erasing.
    void RedrawThumbnail(DataKind kind);
    // Selects "<Latest>" in `list` and remembers it in `index`.
    static void SelectLatest(wxChoice& list, int32_t& index);
    bool IsCurrentRender(const wxCommandEvent& event) const;

    void OnPresetSelected(wxCommandEvent& event);
    void OnLayoutSelected(wxCommandEvent& event);
    void OnShapeSelected(wxCommandEvent& event);
    void OnControlChanged(wxCommandEvent& event);
    void OnFixationAngle(wxCommandEvent& event);
    void OnWavering(wxScrollEvent& event);
    void OnShowAllLayers(wxCommandEvent& event);
    void OnZoomOut(wxCommandEvent& event);
    void OnZoomIn(wxCommandEvent& event);
    void OnColour(wxCommandEvent& event);
    void OnDraw(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnSavePreset(wxCommandEvent& event);
    void OnRenderProgress(wxCommandEvent& event);
    void OnRenderFinished(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnCharHook(wxKeyEvent& event);

    bool updatingControls = true;
    std::unique_ptr<wxThreadEx> renderThread;
    uint32_t renderSerial = 0;  // of the thread last started; its events carry it
    EffectRenderer& renderer;
    FilterRecord& record;
    std::string chosenPresetName;
    bool geometryStored = false;

    wxDECLARE_EVENT_TABLE();
};

// Runs the filter's dialog modally over the host's window (the selector
// dispatch's dialog function): kDialogConfirmed with the chosen preset's
// name after "Draw", kDialogCancelled otherwise. The render thread has ended
// when it returns, also when it throws.
int RunMainDialog(const HostParentWindow& parent, FilterRecord& record, std::string* chosenPresetName);

}  // namespace velmark
