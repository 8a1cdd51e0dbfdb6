#pragma once
// The program's message box (the toolkit's own dialog rather than the platform's, so that the
// program can end it) and the end of every open modal dialog when the session asks the program
// to close.
#include <functional>

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

class CMessageBox : public wxGenericMessageDialog {
 public:
  // `style`: wxOK, wxOK | wxCANCEL, wxYES_NO or wxYES_NO | wxCANCEL, with an icon flag.
  CMessageBox(wxWindow* parent, const wxString& text, long style);
  // The answer that does nothing (Cancel, else No, else OK): the box's answer when a close request
  // of the session or a job's start ends it, so that nothing starts then.
  int idleId() const {
    const long style = GetMessageDialogStyle();
    return (style & wxCANCEL) ? wxID_CANCEL : (style & wxYES_NO) ? wxID_NO : wxID_OK;
  }
  // A question without a modal loop (while a job is under way nothing modal opens): `answered`
  // gets the id of the button pressed (the close box and Escape: wxID_CANCEL) once, and the box
  // goes.
  static CMessageBox* askModeless(wxWindow* parent, const wxString& text, long style,
                                  std::function<void(int id)> answered);
};

// The caption of a stock button (wxID_OK, wxID_CANCEL, ...) in the toolkit's language, as the
// platform shows it (a stock caption would be shown in the platform's own language).
wxString toolkitButtonLabel(int id);

// The toolkit's own texts (the stock buttons of message boxes and dialogs, the file list's
// captions) in the program's language: 0 Chinese, anything else English. False when the
// toolkit's catalogue of the language is not installed (its texts stay English).
bool useToolkitLanguage(int language);

// Both end the modal dialogs one at a time, the innermost first (only its loop runs; one below
// it would be hidden while its loop went on): call again until the answer is false.

// Ends the innermost modal dialog when a job has started under it (a start input): a message box
// with its "do nothing" answer (CMessageBox::idleId), any other dialog as its close box would
// (Cancel). True while a modal dialog is open.
bool endModalsForJob();

// Ends the innermost modal dialog on a close request of the session: a message box with its "do
// nothing" answer, any other dialog as its close box would (a dialog that stays open after that
// is ended with wxID_CANCEL at the next call). True while a modal dialog is open.
bool endModalDialogs();
