// The page locator, the empty container header and the size patch, on
// in-memory files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "container/container.h"
#include "container_test_support.h"

namespace {

using containertest::Bytes;
using containertest::Member;
using ilbmtest::Cat;
using ilbmtest::Concat;

struct Opened {
    HostFile file;
    explicit Opened(const Bytes &bytes) {
        testhost::Reset();
        testhost::PutFile("c.iff", bytes);
        file = HostOpen("c.iff", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
    }
    ~Opened() { HostClose(file); }
};

// Sweeps every read, write and seek of op on the file: a run that the fault
// hit fails with that call's code, one it did not hit succeeds, and
// check(after, failed) judges the file either way.
void EveryFailingCallReports(const Bytes &file, const std::function<int32_t(HostFile)> &op,
                             const std::function<void(const Bytes &after, bool failed)> &check) {
    containertest::SweepFileCalls(
        containertest::FileCallSweep(), file, op,
        [&](int32_t result, const testhost::FaultRun &run, const Bytes &after) {
            EXPECT_EQ(result, run.fired ? containertest::CodeOf(run.call) : FLT_SUCCESS);
            check(after, result != FLT_SUCCESS);
        });
}

// Pages of 30, 40 and 22 data bytes, a foreign FORM and a chunk of odd size.
const Bytes kP1 = Member("ILBM", 30, 1);
const Bytes kP2 = Member("ILBM", 40, 2);
const Bytes kP3 = Member("ILBM", 22, 3);
const Bytes kForeign = Member("8SVX", 16, 4);
const Bytes kOdd = ilbmtest::Chunk("ANNO", Bytes(5, 'x'));
const Bytes kTiny = ilbmtest::Chunk("ANNO", Bytes(1, 'x'));
const Bytes kEmptyChunk = ilbmtest::Chunk("ANNO", {});

struct LocateCase {
    const char *name;
    std::vector<Bytes> members;
    int32_t page;
    int32_t result;
    int32_t startMember;  // index of the member described; -1: none
};

void PrintTo(const LocateCase &c, std::ostream *out) { *out << c.name; }

class LocatePageTable : public testing::TestWithParam<LocateCase> {};

TEST_P(LocatePageTable, FindsTheSpanOfThePage) {
    const LocateCase &c = GetParam();
    Opened f(Cat(c.members));
    int32_t start = -99, last = -99;
    EXPECT_EQ(LocatePage(f.file, c.page, &start, &last), c.result);
    if (c.startMember < 0) {
        EXPECT_EQ(start, -99);
        EXPECT_EQ(last, 0);
        return;
    }
    int32_t expectedStart = 12;
    for (int32_t i = 0; i < c.startMember; ++i) expectedStart += int32_t(c.members[i].size());
    EXPECT_EQ(start, expectedStart);
    EXPECT_EQ(last, expectedStart + int32_t(c.members[size_t(c.startMember)].size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, LocatePageTable,
    testing::Values(LocateCase{"second_of_three", {kP1, kP2, kP3}, 2, 2, 1},
                    LocateCase{"page_0_is_page_1", {kP1, kP2, kP3}, 0, 1, 0},
                    LocateCase{"minus_1_counts", {kP1, kP2, kP3}, -1, 3, 2},
                    LocateCase{"beyond_counts", {kP1, kP2, kP3}, 4, 3, 2},
                    LocateCase{"far_beyond_counts", {kP1, kP2, kP3}, 100, 3, 2},
                    LocateCase{"foreign_form_has_no_number", {kForeign, kP1}, 1, 1, 1},
                    LocateCase{"foreign_form_counted_out", {kForeign, kP1}, -1, 1, 1},
                    LocateCase{"odd_chunk_stepped_over", {kP1, kOdd, kP2}, 2, 2, 2},
                    LocateCase{"tiny_last_member", {kP1, kTiny}, -1, 1, 0},
                    LocateCase{"empty_last_member", {kP1, kP2, kEmptyChunk}, -1, 2, 1},
                    LocateCase{"no_members", {}, 1, 0, -1},
                    LocateCase{"no_pages", {kForeign, kOdd}, -1, 0, -1}),
    [](const testing::TestParamInfo<LocateCase> &info) { return std::string(info.param.name); });

// Damaged containers end the walk with a read failure, whatever page is
// asked for, and the file is not changed.
TEST(LocatePage, DamagedMembersEndTheWalk) {
    const Bytes cut = Cat({kP1, kP2});
    Bytes huge = Cat({kP1, kP2});
    huge[12 + kP1.size() + 4] = 0x80;  // P2's size becomes 2^31 + ...
    Bytes beyond = Cat({kP1, kP2});
    beyond[12 + kP1.size() + 7] += 2;  // P2 reaches 2 bytes past the end
    const std::vector<std::pair<const char *, Bytes>> files = {
        {"header cut to 1 byte", Bytes(cut.begin(), cut.end() - long(kP2.size()) + 1)},
        {"header cut to 11 bytes", Bytes(cut.begin(), cut.end() - long(kP2.size()) + 11)},
        {"size of 2^31 or more", huge},
        {"member beyond the end", beyond},
    };
    for (const auto &[what, bytes] : files) {
        for (int32_t page : {-1, 2}) {
            Opened f(bytes);
            int32_t start = 0, last = 0;
            EXPECT_EQ(LocatePage(f.file, page, &start, &last), FLT_ERR_READ) << what;
            EXPECT_EQ(testhost::GetFile("c.iff"), bytes) << what;
        }
    }
}

TEST(LocatePage, OddLastMemberWithoutItsPadByte) {
    // A FORM of size 9 ("ILBM" and 5 bytes) that ends the file unpadded.
    const Bytes odd = {'F', 'O', 'R', 'M', 0, 0, 0, 9, 'I', 'L', 'B', 'M', 1, 2, 3, 4, 5};
    Bytes bytes = Concat({Cat({kP1}), odd});
    Opened f(bytes);
    int32_t start = 0, last = 0;
    EXPECT_EQ(LocatePage(f.file, -1, &start, &last), 2);
    EXPECT_EQ(last, int32_t(bytes.size()) - 1);
}

// Whole containers, small and unusual ones included, pass; damaged ones and
// files too short for the header do not, and the file is not changed.
TEST(CheckMembersWhole, CraftedContainers) {
    for (const containertest::Crafted &c : containertest::CraftedContainers()) {
        Opened f(c.file);
        EXPECT_EQ(CheckMembersWhole(f.file), c.whole ? FLT_SUCCESS : FLT_ERR_FORMAT) << c.name;
        EXPECT_EQ(testhost::GetFile("c.iff"), c.file) << c.name;
    }
}

// A read that fails or brings fewer bytes than the file holds is the host's
// failure, not a damaged member: also the read of a tiny last member, of
// fewer than 12 bytes. The file is only read.
TEST(CheckMembersWhole, HostFailuresAreNoDamage) {
    const Bytes whole = Cat({kP1, kTiny});
    EveryFailingCallReports(whole, CheckMembersWhole,
                            [&](const Bytes &after, bool) { EXPECT_EQ(after, whole); });
}

TEST(WriteEmptyCat, NewFileBecomesAnEmptyContainer) {
    Opened f({});
    EXPECT_EQ(WriteEmptyCat(f.file), FLT_SUCCESS);
    EXPECT_EQ(HostSeek(f.file, 0, HOST_SEEK_CUR), 12);
    EXPECT_EQ(testhost::GetFile("c.iff"),
              (Bytes{0x43, 0x41, 0x54, 0x20, 0, 0, 0, 0, 0x49, 0x4C, 0x42, 0x4D}));
    EXPECT_EQ(PatchCatSize(f.file), FLT_SUCCESS);
    EXPECT_EQ(containertest::Be32(testhost::GetFile("c.iff"), 4), 4u);
}

// Written into a file that holds a page behind the header's place: a failed
// write or seek is reported, and the page is never cut off.
TEST(WriteEmptyCat, FailingCallIsReported) {
    const Bytes file = Concat({Bytes(12, 0x55), kP1});
    EveryFailingCallReports(file, WriteEmptyCat, [&](const Bytes &after, bool) {
        ASSERT_EQ(after.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin() + 12, file.end(), after.begin() + 12));
    });
}

TEST(PatchCatSize, SizeIsLengthMinus8AfterPadding) {
    struct Case {
        size_t members;
        Bytes size;
        size_t length;
    };
    for (const Case &c : {Case{48, {0, 0, 0, 0x34}, 60}, Case{47, {0, 0, 0, 0x34}, 60}}) {
        Bytes bytes = Concat({Bytes{'C', 'A', 'T', ' ', 9, 9, 9, 9, 'I', 'L', 'B', 'M'},
                              Bytes(c.members, 0xEE)});
        Opened f(bytes);
        EXPECT_EQ(PatchCatSize(f.file), FLT_SUCCESS);
        EXPECT_EQ(HostSeek(f.file, 0, HOST_SEEK_CUR), 8);
        const Bytes after = testhost::GetFile("c.iff");
        ASSERT_EQ(after.size(), c.length);
        EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 8), c.size);
        EXPECT_EQ(after.back(), c.members % 2 ? 0 : 0xEE);
    }
}

// A container of odd length, which takes a pad byte: a failed write or seek
// is reported, the members stay, and the file is never cut short.
TEST(PatchCatSize, FailingCallIsReported) {
    const Bytes odd = Concat({Bytes{'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M'},
                              Bytes(47, 0xEE)});
    EveryFailingCallReports(odd, PatchCatSize, [&](const Bytes &after, bool failed) {
        ASSERT_GE(after.size(), odd.size());
        EXPECT_TRUE(std::equal(odd.begin() + 8, odd.end(), after.begin() + 8));
        if (!failed) {
            EXPECT_EQ(after.size(), odd.size() + 1);
        }
    });
    Opened full(odd);
    testhost::SetDiskLimit(int64_t(odd.size()));  // no room for the pad byte
    EXPECT_EQ(PatchCatSize(full.file), FLT_ERR_WRITE);
}

}  // namespace
