/*
 * Routes each message to the replacement function when one is set, else to the toolkit's box, else
 * to a one-line report on standard error. The console path first ends any line the entry
 * diagnostic left open, then answers with the safest choice the style offers.
 */
#include "base/messages.h"

#include <cstdio>

namespace velmark {

namespace {
MessageFn g_messageFn = nullptr;
MessageFn g_toolkitFn = nullptr;
bool g_openStderrLine = false;
}  // namespace

void NoteOpenStderrLine() { g_openStderrLine = true; }

void StartStderrLine() {
    // Clearing the flag after the break means a second call writes no extra blank line.
    if (g_openStderrLine) std::fputc('\n', stderr);
    g_openStderrLine = false;
}

int SafeAnswer(int style) {
    // Cancel wins over No, so a Yes/No/Cancel style of 0x1A answers Cancel (0x10).
    if (style & kMsgCancel) return kMsgCancel;
    if (style & kMsgNo) return kMsgNo;
    return kMsgOK;
}

int ConsoleMessage(const MessageRequest& request) {
    // One line: line breaks inside the text become " / ".
    std::string text;
    for (char c : request.text) {
        if (c == '\r') continue;
        if (c == '\n') {
            text += " / ";
        } else {
            text += c;
        }
    }
    StartStderrLine();
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), text.c_str());
    std::fflush(stderr);
    return SafeAnswer(request.style);
}

int ShowMessage(const std::string& text, const std::string& caption, int style,
                void* parentWindow) {
    MessageRequest request{text, caption, style, parentWindow};
    MessageFn fn = g_messageFn != nullptr ? g_messageFn
                   : g_toolkitFn != nullptr ? g_toolkitFn
                                            : ConsoleMessage;
    return fn(request);
}

MessageFn SetMessageFunction(MessageFn fn) {
    MessageFn previous = g_messageFn;
    g_messageFn = fn;
    return previous;
}

void SetToolkitMessageFunction(MessageFn fn) { g_toolkitFn = fn; }

}  // namespace velmark
