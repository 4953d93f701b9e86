// A recording filter host for tests: a FilterHost that logs every call in
// both directions and can answer the abort test with true at a chosen point.
//
//   velmark::hostkit::TestHost host(velmark::PluginMainEntry);
//   HostImage image = ...;                 // planes 1..6, any mode
//   RunOptions options;                    // rectangle, selection, colour, ...
//   host.AbortFromContinueRow(10);         // optional
//   RunOutcome out = host.RunFilter(image, options);
//   host.Selectors();                      // {selector, result} in call order
//
// Optional callbacks and suites are switched off through `offers` (null in
// the record); step-by-step runs use Begin / Call / DeliverRequested / End.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostprog/hostkit/filter_host.h"

namespace velmark::hostkit {

struct SelectorCall {
    int16_t selector;
    int16_t result;
};

struct ProgressCall {
    int16_t selector;  // the selector running when it was reported
    int32_t done;
    int32_t total;
};

class TestHost : public FilterHost {
public:
    explicit TestHost(PluginMainProc entry) : FilterHost(entry) {}

    // The abort test answers true from row `row` of the continue pass on:
    // once progressProc(done >= row, ...) was reported during continue.
    void AbortFromContinueRow(int32_t row);
    // The abort test answers true from its n-th call on (1-based, counted
    // over the whole run, any selector).
    void AbortFromCall(int n);
    // Never answer true (the default).
    void NeverAbort();

    // Everything recorded, in order.
    const std::vector<HostEvent>& Events() const { return events_; }
    void ClearLog();

    // Views of the log.
    std::vector<SelectorCall> Selectors() const;
    std::vector<ProgressCall> Progress() const;
    // Progress reported while `selector` ran.
    std::vector<ProgressCall> ProgressDuring(int16_t selector) const;
    int AbortCalls() const;
    int AbortCallsDuring(int16_t selector) const;
    // The requests served by advanceState (and before continue), in order.
    std::vector<AreaRequest> AdvanceRequests() const;
    // The request the module left at the end of the last start selector.
    std::optional<AreaRequest> RequestAfterStart() const { return afterStart_; }
    // Descriptor calls as short lines, e.g. "openRead", "getKey prst TEXT",
    // "getString 0 demo", "closeRead", "openWrite", "putString prst demo",
    // "closeWrite 0".
    std::vector<std::string> DescriptorCalls() const;
    // Handle calls as short lines: "new 12", "dispose", "dispose unknown",
    // "size 12", "lock", "unlock".
    std::vector<std::string> HandleCalls() const;
    // Number of events of one kind.
    int Count(HostCall call) const;

protected:
    void Record(const HostEvent& event) override;
    bool AnswerAbort() override;

private:
    std::vector<HostEvent> events_;
    std::optional<AreaRequest> afterStart_;
    std::optional<int32_t> abortRow_;
    std::optional<int> abortCall_;
    int abortCount_ = 0;
    int32_t lastContinueRow_ = -1;
};

// Four-character code as text ("prst"); non-printable bytes as \xNN.
std::string FourCC(uint32_t code);

}  // namespace velmark::hostkit
