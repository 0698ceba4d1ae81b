// The in-file block move, against a plain model of what it must do to the
// bytes, and under failing host calls.
#include <gtest/gtest.h>

#include "container/container.h"
#include "container_test_support.h"

namespace {

using containertest::Bytes;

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
    for (testhost::Call call : {testhost::Call::Read, testhost::Call::Write, testhost::Call::Seek}) {
        for (bool shortTransfer : {false, true}) {
            if (shortTransfer && call == testhost::Call::Seek) continue;
            for (int nth = 1;; ++nth) {
                const HostFile file = Open(old);
                testhost::InjectFault(call, nth, false, shortTransfer);
                const int32_t result = MoveFileTail(file, 200, 1300);
                const bool fired = testhost::FaultFired();
                HostClose(file);
                const Bytes after = testhost::GetFile("m.bin");
                if (result == FLT_SUCCESS) {
                    EXPECT_EQ(after, Model(old, 200, 1300)) << int(call) << " " << nth;
                } else {
                    EXPECT_TRUE(result == FLT_ERR_READ || result == FLT_ERR_WRITE ||
                                result == FLT_ERR_SEEK);
                    EXPECT_EQ(after, old) << int(call) << " " << nth << " " << shortTransfer;
                }
                if (!fired) break;
            }
        }
    }
}

// A read that fails or comes back short is no end of the file: the closing
// move stops with a read failure instead of cutting the file there.
TEST(MoveFileTail, FailedReadEndsAClosingMove) {
    const Bytes old = Numbered(4000);
    for (bool shortRead : {false, true}) {
        for (int nth = 1; nth <= 3; ++nth) {  // the tail is 3 pieces
            const HostFile file = Open(old);
            testhost::InjectFault(testhost::Call::Read, nth, false, shortRead);
            EXPECT_EQ(MoveFileTail(file, 1000, 100), FLT_ERR_READ) << nth;
            HostClose(file);
            EXPECT_EQ(testhost::GetFile("m.bin").size(), old.size()) << nth;
        }
    }
}

TEST(MoveFileTail, FailedWriteEndsAClosingMove) {
    const Bytes old = Numbered(4000);
    for (int nth : {1, 3, 4}) {  // a piece, the last piece, the cut
        const HostFile file = Open(old);
        testhost::InjectFault(testhost::Call::Write, nth);
        EXPECT_EQ(MoveFileTail(file, 1000, 100), FLT_ERR_WRITE) << nth;
        HostClose(file);
    }
}

}  // namespace
