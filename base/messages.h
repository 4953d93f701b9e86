// Every message box and question of the module goes through ShowMessage, so
// that a toolkit, a headless run or a test can answer it.
#pragma once

#include <string>

namespace velmark {

// Style bits and answers, numerically the same as the GUI toolkit's.
enum MessageStyle : int {
    kMsgYes = 0x2,
    kMsgOK = 0x4,
    kMsgNo = 0x8,
    kMsgCancel = 0x10,
    kMsgCentre = 0x1,
    kMsgIconExclamation = 0x100,
    kMsgIconHand = 0x200,
    kMsgIconQuestion = 0x400,
    kMsgIconInformation = 0x800,
};

// A message to the user. parentWindow is the host's window (a GtkWindow*)
// when the box belongs to the host's window, else null.
struct MessageRequest {
    std::string text;
    std::string caption;
    int style = kMsgOK;
    void* parentWindow = nullptr;
};

// Shows the message and returns the answer (kMsgOK, kMsgCancel, kMsgYes,
// kMsgNo).
using MessageFn = int (*)(const MessageRequest& request);

int ShowMessage(const std::string& text, const std::string& caption, int style,
                void* parentWindow = nullptr);

// Replaces the function behind ShowMessage (tests script their answers with
// it); returns the previous one. Null removes the replacement.
MessageFn SetMessageFunction(MessageFn fn);

// The toolkit's message box, installed while the GUI toolkit runs with a
// display; used when no replacement is set. Null: the console fallback.
void SetToolkitMessageFunction(MessageFn fn);

// The console fallback used when no display is available: writes one line
// "caption: text" to standard error and answers with the safe choice (Cancel
// or No when the box asks, so nothing is overwritten; OK otherwise).
int ConsoleMessage(const MessageRequest& request);

// The safe answer for a style: Cancel/No when offered, else OK.
int SafeAnswer(int style);

// The entry-path diagnostic ends without a line break. The module's own
// lines on standard error begin on a fresh line after it: call
// NoteOpenStderrLine after writing such a line, and StartStderrLine before
// writing a line of your own (it writes the missing line break).
void NoteOpenStderrLine();
void StartStderrLine();

}  // namespace velmark
