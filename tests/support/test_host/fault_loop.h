// fault_loop.h - the loop of the fault tests, on the test host: an operation
// runs with the 1st, 2nd, 3rd ... call of one kind failing, once or from then
// on, or moving half the bytes, until it runs without the fault firing. The
// test says what a run may end in; the loop finds every call that can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_host/test_host.h"

namespace testhost {

// How the fault hits the calls of its kind, counted from the nth.
enum class FaultMode {
    Once,             // the nth call fails, the later ones work
    FromThenOn,       // the nth call and every later one fail
    Short,            // the nth read or write moves half the bytes
    ShortFromThenOn,  // the nth read or write and every later one move half
};

// One run of the operation under a fault, as the test's check sees it.
struct FaultRun {
    Call call = Call::Alloc;
    FaultMode mode = FaultMode::Once;
    int nth = 1;
    bool fired = false;  // the fault hit a call: the run was not a clean one
    // The fault kept failing calls of its kind after the first one: those of
    // a repair, which then had no chance to put things right.
    bool laterCallsFailed = false;
    bool shortOfMemory = false;  // the sweep's second pass: no large blocks

    bool persistent() const {
        return mode == FaultMode::FromThenOn || mode == FaultMode::ShortFromThenOn;
    }
    bool shortTransfer() const {
        return mode == FaultMode::Short || mode == FaultMode::ShortFromThenOn;
    }
    std::string Describe() const;  // e.g. "Read fails from call 3 on"
};

// Which calls fail, how, and how long the loop may take to reach a clean run.
struct FaultSweep {
    std::vector<Call> calls{Call::Alloc, Call::Open, Call::Read, Call::Write, Call::Seek};
    std::vector<FaultMode> modes{FaultMode::Once, FaultMode::FromThenOn, FaultMode::Short};
    int maxCalls = 1000;  // a fault that still fires at this call is a failure
    // Sweep a second time with no block over 4 KiB to be had, so that the
    // code also fails on its paths for short memory (small copy pieces).
    bool alsoShortOfMemory = false;
};

const char *CallName(Call call);

// For each call kind of the sweep and each of its modes (the short ones on
// reads and writes only), the 1st, 2nd, 3rd ... call of the kind fails: the
// host is reset, setup() lays it out (and must not reset it again), the
// fault is armed, act() runs the operation and gives its result, the fault
// is cleared and check(result, run) judges the run. The runs of a kind go on
// until one in which the fault did not fire, and end at the first run of the
// kind that failed the test; a fatal failure ends the sweep.
void EveryFailingCall(const FaultSweep &sweep, const std::function<void()> &setup,
                      const std::function<int32_t()> &act,
                      const std::function<void(int32_t result, const FaultRun &run)> &check);

}  // namespace testhost
