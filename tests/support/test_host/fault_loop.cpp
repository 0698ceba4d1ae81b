// fault_loop.cpp - the loop of the fault tests.
#include "test_host/fault_loop.h"

#include <gtest/gtest.h>

namespace testhost {
namespace {

// Failures the running test has had so far.
int FailuresSoFar() {
    const testing::TestResult *result =
        testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failures += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failures;
}

}  // namespace

const char *CallName(Call call) {
    switch (call) {
        case Call::Alloc: return "Alloc";
        case Call::AllocPalette: return "AllocPalette";
        case Call::FixedPalette: return "FixedPalette";
        case Call::Open: return "Open";
        case Call::Read: return "Read";
        case Call::Write: return "Write";
        case Call::Seek: return "Seek";
        case Call::SetPalette: return "SetPalette";
    }
    return "?";
}

std::string FaultRun::Describe() const {
    const std::string n = std::to_string(nth);
    const std::string what = std::string(shortOfMemory ? "short of memory, " : "") + CallName(call);
    switch (mode) {
        case FaultMode::Once: return what + " call " + n + " fails";
        case FaultMode::FromThenOn: return what + " fails from call " + n + " on";
        case FaultMode::Short: return what + " call " + n + " moves half";
        case FaultMode::ShortFromThenOn: return what + " moves half from call " + n + " on";
    }
    return what;
}

namespace {

// One pass of EveryFailingCall, with or without large blocks to be had.
// False when a fatal failure ended it.
bool SweepOnce(const FaultSweep &sweep, bool shortOfMemory, const std::function<void()> &setup,
               const std::function<int32_t()> &act,
               const std::function<void(int32_t result, const FaultRun &run)> &check) {
    for (Call call : sweep.calls) {
        for (FaultMode mode : sweep.modes) {
            FaultRun run;
            run.call = call;
            run.mode = mode;
            run.shortOfMemory = shortOfMemory;
            if (run.shortTransfer() && call != Call::Read && call != Call::Write) continue;
            const int failuresBefore = FailuresSoFar();
            for (run.nth = 1;; ++run.nth) {
                SCOPED_TRACE(run.Describe());
                Reset();
                if (shortOfMemory) SetAllocationCeiling(4096);
                setup();
                if (testing::Test::HasFatalFailure()) return false;
                if (shortOfMemory && AllocationCeiling() < 0) {
                    ADD_FAILURE() << "the setup reset the host: memory is not short";
                    return false;
                }
                const int callsBefore = Calls(call);
                InjectFault(call, run.nth, run.persistent(), run.shortTransfer());
                const int32_t result = act();
                run.fired = FaultFired();
                run.laterCallsFailed = run.persistent() && Calls(call) - callsBefore > run.nth;
                ClearFaults();
                check(result, run);
                if (testing::Test::HasFatalFailure()) return false;
                if (!run.fired || FailuresSoFar() > failuresBefore) break;
                if (run.nth >= sweep.maxCalls) {
                    ADD_FAILURE() << "the fault still fires at call " << run.nth;
                    break;
                }
            }
        }
    }
    return true;
}

}  // namespace

void EveryFailingCall(const FaultSweep &sweep, const std::function<void()> &setup,
                      const std::function<int32_t()> &act,
                      const std::function<void(int32_t result, const FaultRun &run)> &check) {
    if (SweepOnce(sweep, false, setup, act, check) && sweep.alsoShortOfMemory)
        SweepOnce(sweep, true, setup, act, check);
}

}  // namespace testhost
