// The in-file block move, against a plain model of what it must do to the
// bytes, and under failing host calls.
#include <gtest/gtest.h>

#include "container/container.h"
#include "container_test_support.h"
#include "test_host/fault_loop.h"

namespace {

using containertest::Bytes;
using containertest::CodeOf;
using containertest::FileCallSweep;
using containertest::SweepFileCalls;

Bytes Numbered(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

// The file after the tail from `from` has been moved to `to`: a closing move
// drops [to, from); an opening move leaves the gap holding what was there
// before, or zeros beyond the old end.
Bytes Model(const Bytes &old, size_t from, size_t to) {
    if (from >= to) {
        Bytes out(old.begin(), old.begin() + long(to));
        out.insert(out.end(), old.begin() + long(std::min(from, old.size())), old.end());
        return out;
    }
    Bytes out(old.size() + (to - from), 0);
    std::copy(old.begin(), old.end(), out.begin());
    std::copy(old.begin() + long(from), old.end(), out.begin() + long(to));
    return out;
}

HostFile Open(const Bytes &bytes) {
    testhost::Reset();
    testhost::PutFile("m.bin", bytes);
    return HostOpen("m.bin", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
}

struct MoveCase {
    const char *name;
    size_t length;
    size_t from;
    size_t to;
};

void PrintTo(const MoveCase &c, std::ostream *out) { *out << c.name; }

class MoveFileTailTable : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveFileTailTable, MatchesTheModel) {
    const MoveCase &c = GetParam();
    const Bytes old = Numbered(c.length);
    const HostFile file = Open(old);
    EXPECT_EQ(MoveFileTail(file, int32_t(c.from), int32_t(c.to)), FLT_SUCCESS);
    HostClose(file);
    EXPECT_EQ(testhost::GetFile("m.bin"), Model(old, c.from, c.to));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveFileTailTable,
    testing::Values(MoveCase{"same_place", 900, 300, 300},
                    MoveCase{"close_tail_of_three_pieces_and_918", 100 + 3 * 1024 + 918, 100, 90},
                    MoveCase{"close_tail_of_two_whole_pieces", 100 + 2 * 1024, 100, 90},
                    MoveCase{"close_gap_wider_than_a_piece", 5000, 3000, 12},
                    MoveCase{"close_from_the_end_cuts", 700, 700, 250},
                    MoveCase{"open_gap_of_two_pieces_and_952", 500, 100, 100 + 2 * 1024 + 952},
                    MoveCase{"open_gap_narrower_than_a_piece", 4000, 37, 47},
                    MoveCase{"open_at_the_end_lengthens", 600, 600, 1700}),
    [](const testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.name); });

// An opening move that cannot be completed leaves the file as it was: on a
// full disk, and when a read, write or seek fails halfway (once, or cut
// short).
TEST(MoveFileTail, FailedOpeningLeavesTheFileAsItWas) {
    const Bytes old = Numbered(3000);
    for (int64_t room : {0, 1, 1023, 1500, 2499}) {
        const HostFile file = Open(old);
        testhost::SetDiskLimit(int64_t(old.size()) + room);
        bool changed = true;
        EXPECT_EQ(MoveFileTail(file, 200, 2700, &changed), FLT_ERR_WRITE) << room;
        EXPECT_FALSE(changed);
        HostClose(file);
        EXPECT_EQ(testhost::GetFile("m.bin"), old) << room;
    }
    testhost::FaultSweep sweep = FileCallSweep();
    sweep.modes = {testhost::FaultMode::Once, testhost::FaultMode::Short};
    SweepFileCalls(
        sweep, old, [](HostFile file) { return MoveFileTail(file, 200, 1300); },
        [&](int32_t result, const testhost::FaultRun &run, const Bytes &after) {
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, Model(old, 200, 1300)) << run.Describe();
            } else {
                EXPECT_EQ(result, CodeOf(run.call));
                EXPECT_EQ(after, old) << run.Describe();
            }
        });
}

// A tail of two large pieces and a short one, so that calls fail after
// pieces have moved, and the last read asks for fewer bytes than a piece.
const size_t kLongTailFile = 1000 + 2 * size_t(kLargePiece) + 2000;

// A closing move has no way back, but whichever read, write or seek fails
// (once, from then on, or moving half), it says so with the code of that
// call and never cuts the file: a read that fails or comes back short is no
// end of the file. The bytes in front of the gap stay, and a file that
// differs is reported changed.
TEST(MoveFileTail, FailingCallEndsAClosingMoveUncut) {
    const Bytes old = Numbered(kLongTailFile);
    const size_t from = 1000, to = 100;
    bool changed = false;
    SweepFileCalls(
        FileCallSweep(), old,
        [&](HostFile file) {
            changed = false;
            return MoveFileTail(file, int32_t(from), int32_t(to), &changed);
        },
        [&](int32_t result, const testhost::FaultRun &run, const Bytes &after) {
            if (!run.fired) {
                EXPECT_EQ(result, FLT_SUCCESS);
                EXPECT_EQ(after, Model(old, from, to));
                return;
            }
            EXPECT_EQ(result, CodeOf(run.call));
            ASSERT_EQ(after.size(), old.size());
            EXPECT_TRUE(std::equal(old.begin(), old.begin() + long(to), after.begin()));
            if (after != old) {
                EXPECT_TRUE(changed);
            }
        });
}

// The file after [start, end) has been removed: the rest closes up, a zero
// byte pads it to an even length, and the size at offset 4 is length - 8.
Bytes RemovalModel(const Bytes &old, size_t start, size_t end) {
    Bytes out(old.begin(), old.begin() + long(start));
    out.insert(out.end(), old.begin() + long(end), old.end());
    if (out.size() & 1) out.push_back(0);
    const uint32_t size = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(size >> (24 - 8 * i));
    return out;
}

struct RemoveCase {
    const char *name;
    size_t length;
    size_t start;
    size_t end;
};

void PrintTo(const RemoveCase &c, std::ostream *out) { *out << c.name; }

const RemoveCase kRemovals[] = {
    {"span_shorter_than_a_piece_before_a_long_tail", 110 + 3 * 1024 + 918, 100, 110},
    {"span_wider_than_a_piece", 5000, 12, 3000},
    {"tail_of_whole_pieces", 110 + 2 * 1024, 100, 110},
    {"span_at_the_end", 700, 250, 700},
    {"odd_result_gets_a_pad_byte", 3001, 100, 200},
    {"odd_span_at_the_end_of_an_odd_file", 3001, 1200, 3001},
    {"nothing_removed_patches_the_size", 900, 300, 300},
};

std::string RemoveName(const testing::TestParamInfo<RemoveCase> &info) {
    return info.param.name;
}

class RemoveSpanTable : public testing::TestWithParam<RemoveCase> {
protected:
    void SetUp() override { old_ = Numbered(GetParam().length); }

    int32_t Run(bool *changed = nullptr) {
        const HostFile file = Open(old_);
        const int32_t result =
            RemoveSpan(file, int32_t(GetParam().start), int32_t(GetParam().end), changed);
        HostClose(file);
        return result;
    }

    Bytes Intended() const { return RemovalModel(old_, GetParam().start, GetParam().end); }

    Bytes old_;
};

TEST_P(RemoveSpanTable, MatchesTheModel) {
    EXPECT_EQ(Run(), FLT_SUCCESS);
    EXPECT_EQ(testhost::GetFile("m.bin"), Intended());
}

// Room for the copy of the removed bytes, for part of it, or for nothing:
// the removal succeeds either way.
TEST_P(RemoveSpanTable, SucceedsOnAFullDisk) {
    const int64_t span = int64_t(GetParam().end - GetParam().start);
    for (int64_t room : {int64_t(0), int64_t(1), span / 2, span, span + 1, span + 2}) {
        testhost::Reset();
        const HostFile file = Open(old_);
        testhost::SetDiskLimit(int64_t(old_.size()) + room);
        EXPECT_EQ(RemoveSpan(file, int32_t(GetParam().start), int32_t(GetParam().end)),
                  FLT_SUCCESS)
            << room;
        HostClose(file);
        EXPECT_EQ(testhost::GetFile("m.bin"), Intended()) << "room " << room;
    }
}

// The 1st, 2nd, 3rd ... read, write or seek fails once or moves half: the
// removal succeeds, or fails with the file as it was and says it is
// unchanged. When every later call of the kind fails too, the repair may
// fail with it, and then the file is as it was unless *changed says
// otherwise.
TEST_P(RemoveSpanTable, FailingCallLeavesTheFileAsItWas) {
    bool changed = true;
    SweepFileCalls(
        FileCallSweep(), old_,
        [&](HostFile file) {
            changed = true;
            return RemoveSpan(file, int32_t(GetParam().start), int32_t(GetParam().end), &changed);
        },
        [&](int32_t result, const testhost::FaultRun &run, const Bytes &after) {
            const std::string context = run.Describe();
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, Intended()) << context;
            } else {
                EXPECT_EQ(result, CodeOf(run.call)) << context;
                // A failed repair may have changed nothing; an
                // unchanged report must hold.
                if (!run.persistent() || !changed) {
                    EXPECT_EQ(after, old_) << context;
                    EXPECT_FALSE(changed) << context;
                }
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Removals, RemoveSpanTable, testing::ValuesIn(kRemovals), RemoveName);

// Without room for the copy there is no way back: a call that fails once
// the move has begun leaves the file damaged, and the removal says so. The
// tail is long enough that calls fail halfway through the move.
TEST(RemoveSpan, FullDiskMoveHasNoWayBack) {
    const Bytes old = Numbered(kLongTailFile);
    bool changed = false;
    int damaged = 0;
    SweepFileCalls(
        FileCallSweep(), old,
        [&](HostFile file) {
            changed = false;
            return RemoveSpan(file, 100, 200, &changed);
        },
        [&](int32_t result, const testhost::FaultRun &run, const Bytes &after) {
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, RemovalModel(old, 100, 200));
                return;
            }
            EXPECT_TRUE(run.fired);
            EXPECT_EQ(result, CodeOf(run.call));
            if (after != old) {
                EXPECT_TRUE(changed);
                ++damaged;
            }
        },
        int64_t(old.size()));
    EXPECT_GT(damaged, 0);  // the sweep reached the move
}

}  // namespace
