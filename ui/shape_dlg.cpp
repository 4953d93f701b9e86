#include "ui/shape_dlg.h"

#include "base/translate.h"
#include "store/data_store.h"
#include "ui/gtk_style.h"

namespace velmark {

namespace {
wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }
}  // namespace

wxBEGIN_EVENT_TABLE(ShapeDlg, wxDialog)
    EVT_BUTTON(wxID_OK, ShapeDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, ShapeDlg::OnCancel)
wxEND_EVENT_TABLE()

ShapeDlg::ShapeDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Tr("Shape of lines"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    SetClientSize(370, 260);
    canvas = new LineShapePanel();
    canvas->Create(this, 0, wxPoint(10, 10), wxSize(350, 150));
    okButton = new wxButton(this, wxID_OK, Tr("OK"), wxPoint(160, 230), wxSize(100, 20), 0, wxDefaultValidator,
                            "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Tr("Cancel"), wxPoint(260, 230), wxSize(100, 20), 0,
                                wxDefaultValidator, "button");
    ApplyCompactStyle(this);
    shape_.technicalNib = true;
    canvas->AttachShape(true, &shape_);
    Centre(wxBOTH);
}

void ShapeDlg::OnOk(wxCommandEvent&) {
    shape_.Save(kLatestName, true);
    EndModal(wxOK);
}

void ShapeDlg::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

}  // namespace velmark
