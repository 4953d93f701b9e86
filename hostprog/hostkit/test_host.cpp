/*
 * Records every host event in order and answers the abort test from that record. Record appends
 * each event and keeps three facts up to date as they arrive: the area after the last start
 * selector, and the row last reported by progress during continue. AnswerAbort reads those facts
 * together with the mode chosen by AbortFromContinueRow or AbortFromCall. The view methods only
 * filter or reformat the stored log, so they can be called at any time, and ClearLog starts a
 * fresh record without changing the abort mode.
 */
#include "hostprog/hostkit/test_host.h"

#include <cstdio>

namespace velmark::hostkit {

// Reads the high byte first, so 0x70727374 gives "prst". A byte outside 0x20..0x7E, such as 0x01,
// becomes "\x01"; the five-byte buffer holds those four characters and the terminator.
std::string FourCC(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The two abort modes exclude each other: choosing one clears the other.
void TestHost::AbortFromContinueRow(int32_t row) {
    abortRow_ = row;
    abortCall_.reset();
}

void TestHost::AbortFromCall(int n) {
    abortCall_ = n;
    abortRow_.reset();
}

void TestHost::NeverAbort() {
    abortRow_.reset();
    abortCall_.reset();
}

// Keeps abortRow_ and abortCall_, so a chosen abort mode lasts across runs; only the counters and
// derived state are reset.
void TestHost::ClearLog() {
    events_.clear();
    afterStart_.reset();
    abortCount_ = 0;
    lastContinueRow_ = -1;
}

// A new continue selector resets the row to -1, so a row reported in an earlier continue pass
// cannot trigger the abort. Each start selector overwrites afterStart_, so it always holds the
// last one.
void TestHost::Record(const HostEvent& event) {
    events_.push_back(event);
    if (event.call == HostCall::kSelector && event.a == filterSelectorStart) afterStart_ = event.area;
    if (event.call == HostCall::kSelector && event.a == filterSelectorContinue) lastContinueRow_ = -1;
    if (event.call == HostCall::kProgress && event.selector == filterSelectorContinue)
        lastContinueRow_ = static_cast<int32_t>(event.a);
}

// Every call is counted, including the ones that answer true. With AbortFromCall(3), calls 1 and 2
// fall through to the base answer, and calls 3, 4 and so on return true. The row mode applies only
// while continue is running.
bool TestHost::AnswerAbort() {
    ++abortCount_;
    if (abortCall_ && abortCount_ >= *abortCall_) return true;
    if (abortRow_ && CurrentSelector() == filterSelectorContinue && lastContinueRow_ >= *abortRow_) return true;
    return FilterHost::AnswerAbort();
}

// For selector events, a holds the selector and result holds its result; both are narrowed to
// int16.
std::vector<SelectorCall> TestHost::Selectors() const {
    std::vector<SelectorCall> out;
    for (const HostEvent& e : events_)
        if (e.call == HostCall::kSelector) out.push_back({static_cast<int16_t>(e.a), static_cast<int16_t>(e.result)});
    return out;
}

std::vector<ProgressCall> TestHost::Progress() const {
    std::vector<ProgressCall> out;
    for (const HostEvent& e : events_)
        if (e.call == HostCall::kProgress)
            out.push_back({e.selector, static_cast<int32_t>(e.a), static_cast<int32_t>(e.b)});
    return out;
}

std::vector<ProgressCall> TestHost::ProgressDuring(int16_t selector) const {
    std::vector<ProgressCall> out;
    for (const ProgressCall& p : Progress())
        if (p.selector == selector) out.push_back(p);
    return out;
}

int TestHost::AbortCalls() const { return Count(HostCall::kAbort); }

int TestHost::AbortCallsDuring(int16_t selector) const {
    int n = 0;
    for (const HostEvent& e : events_) n += e.call == HostCall::kAbort && e.selector == selector ? 1 : 0;
    return n;
}

std::vector<AreaRequest> TestHost::AdvanceRequests() const {
    std::vector<AreaRequest> out;
    for (const HostEvent& e : events_)
        if (e.call == HostCall::kAdvanceState) out.push_back(e.area);
    return out;
}

// A getKey with a result other than 1 is logged as "getKey none". Otherwise a and b are printed as
// codes.
std::vector<std::string> TestHost::DescriptorCalls() const {
    std::vector<std::string> out;
    for (const HostEvent& e : events_) {
        switch (e.call) {
            case HostCall::kOpenReadDescriptor:
                out.push_back(e.result == 0 ? "openRead" : "openRead " + e.text);
                break;
            case HostCall::kGetKey:
                out.push_back(e.result == 1 ? "getKey " + FourCC(static_cast<uint32_t>(e.a)) + " " +
                                                  FourCC(static_cast<uint32_t>(e.b))
                                            : "getKey none");
                break;
            case HostCall::kGetString:
                out.push_back("getString " + std::to_string(e.result) + (e.text.empty() ? "" : " " + e.text));
                break;
            case HostCall::kCloseReadDescriptor: out.push_back("closeRead"); break;
            case HostCall::kOpenWriteDescriptor: out.push_back("openWrite"); break;
            case HostCall::kPutString:
                out.push_back("putString " + FourCC(static_cast<uint32_t>(e.a)) + " " + e.text);
                break;
            case HostCall::kCloseWriteDescriptor: out.push_back("closeWrite " + std::to_string(e.result)); break;
            default: break;
        }
    }
    return out;
}

std::vector<std::string> TestHost::HandleCalls() const {
    std::vector<std::string> out;
    for (const HostEvent& e : events_) {
        switch (e.call) {
            case HostCall::kNewHandle: out.push_back("new " + std::to_string(e.a)); break;
            case HostCall::kDisposeHandle: out.push_back(e.text.empty() ? "dispose" : "dispose " + e.text); break;
            case HostCall::kGetHandleSize: out.push_back("size " + std::to_string(e.a)); break;
            case HostCall::kLockHandle: out.push_back("lock"); break;
            case HostCall::kUnlockHandle: out.push_back("unlock"); break;
            default: break;
        }
    }
    return out;
}

// Scans the whole log on every call.
int TestHost::Count(HostCall call) const {
    int n = 0;
    for (const HostEvent& e : events_) n += e.call == call ? 1 : 0;
    return n;
}

}  // namespace velmark::hostkit
