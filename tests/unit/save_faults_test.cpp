// Fault loops over fltSave in each of its modes: the 1st, 2nd, 3rd ... call
// of one kind fails (once, or from then on), or transfers half, until the
// save runs without the fault firing; and the disk holds a little less than
// the save needs. Every run ends in success or a failure code with the
// ledger clean. A successful run leaves exactly the intended pages. A failed
// one leaves an existing container as it was, and a container it created
// empty, in every mode, the removal of a replaced page included. Only a host
// that keeps failing calls of the kind after the first one, the calls of the
// repair, may leave the file damaged. The files include small containers,
// which take the page, and damaged ones, which are refused as they are
// whatever call fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "container_test_support.h"

namespace {

using containertest::Bytes;
using containertest::Picture;
using ilbmtest::Cat;
using testhost::Call;

const Bytes kEmptyCat = {'C', 'A', 'T', ' ', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};

struct Mode {
    const char *name;
    int32_t formatId;
    uint32_t placementFlags;
    int32_t pageNumber;
    std::string before;  // old pages 1, 2, 3; "-": no file; "x": a file of other bytes
    std::string after;   // N is the new page, A the member of odd size
    const char *crafted = nullptr;  // the file is this crafted container instead
    int32_t result = FLT_SUCCESS;   // of a run without a fault
};

void PrintTo(const Mode &m, std::ostream *out) { *out << m.name; }

Picture ThePicture() {
    Picture p = containertest::MakePicture(40, 11, 8);
    return p;
}

Bytes NewPage(int32_t formatId) { return containertest::ReferencePage(ThePicture(), formatId); }

Bytes Build(const std::string &members, const Bytes &page) {
    if (members == "x") return Bytes(300, 0x5A);
    const std::vector<Bytes> old = containertest::OldPages();
    std::vector<Bytes> parts;
    for (char m : members) {
        parts.push_back(m == 'N'   ? page
                        : m == 'A' ? containertest::OddMember()
                                   : old[size_t(m - '1')]);
    }
    return Cat(parts);
}

class SaveFaults : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        testhost::Reset();
        const Mode &m = GetParam();
        page_ = NewPage(m.formatId);
        exists_ = m.before != "-";
        if (m.crafted != nullptr) before_ = containertest::CraftedContainer(m.crafted).file;
        else if (exists_) before_ = Build(m.before, page_);
        single_ = m.formatId == 111 || m.formatId == 303;
        intended_ = single_ ? page_ : Build(m.after, page_);
    }

    int32_t Run(int64_t diskLimit = -1) {
        testhost::Reset();
        if (exists_) testhost::PutFile("s.iff", before_);
        testhost::SetDiskLimit(diskLimit);
        picture_ = ThePicture();
        SaveRequest r = containertest::MakeRequest(&picture_, "s.iff", GetParam().formatId,
                                                   GetParam().placementFlags,
                                                   GetParam().pageNumber);
        return fltSave(&r);
    }

    // repairable: the host lets the module make the calls of its repair.
    void Check(int32_t result, const std::string &context, bool repairable) {
        containertest::ExpectCleanLedger(context);
        EXPECT_EQ(picture_.endCalls, picture_.beginCalls) << context;
        const Bytes after = testhost::GetFile("s.iff");
        if (result == FLT_SUCCESS) {
            EXPECT_EQ(GetParam().result, FLT_SUCCESS) << context;
            EXPECT_EQ(after, intended_) << context;
            if (!single_) {
                const std::string &a = GetParam().after;
                EXPECT_EQ(containertest::InfoPageCount("s.iff"),
                          int32_t(std::count_if(a.begin(), a.end(),
                                                [](char m) { return m != 'A'; })))
                    << context;
            }
            return;
        }
        static const std::set<int32_t> kCodes = {FLT_ERR_NO_MEMORY, FLT_ERR_NO_WORK_BUFFER,
                                                 FLT_ERR_SEEK,      FLT_ERR_WRITE,
                                                 FLT_ERR_READ,      FLT_ERR_OPEN};
        EXPECT_TRUE(kCodes.count(result) || result == GetParam().result)
            << context << ": " << result;
        if (single_ || !repairable) return;  // a single-page file is replaced anyway
        if (!exists_) {
            // A created file is an empty container, also when its length
            // could not be learned right after the creating open.
            if (testhost::HasFile("s.iff")) {
                EXPECT_EQ(after, kEmptyCat) << context;
            }
            return;
        }
        EXPECT_EQ(after, before_) << context;
    }

    void SweepEveryFailingCall();

    Bytes page_, before_, intended_;
    bool exists_ = false, single_ = false;
    Picture picture_;
};

void SaveFaults::SweepEveryFailingCall() {
    testhost::FaultSweep sweep;
    sweep.maxCalls = 5000;
    testhost::EveryFailingCall(
        sweep,
        [&] {
            if (exists_) testhost::PutFile("s.iff", before_);
            picture_ = ThePicture();
        },
        [&] {
            SaveRequest r = containertest::MakeRequest(&picture_, "s.iff", GetParam().formatId,
                                                       GetParam().placementFlags,
                                                       GetParam().pageNumber);
            return fltSave(&r);
        },
        [&](int32_t result, const testhost::FaultRun &run) {
            Check(result, run.Describe(), !run.laterCallsFailed);
        });
}

TEST_P(SaveFaults, EveryFailingCall) { SweepEveryFailingCall(); }

// The disk holds a little less than the save needs, down to no room at all.
TEST_P(SaveFaults, NearlyFullDisk) {
    const int64_t start = exists_ ? int64_t(before_.size()) : 0;
    int64_t low = start, high = start + 4 * int64_t(page_.size()) + 64;  // low fails, high not
    ASSERT_EQ(Run(high), FLT_SUCCESS);
    while (high - low > 1) {
        const int64_t middle = (low + high) / 2;
        (Run(middle) == FLT_SUCCESS ? high : low) = middle;
    }
    const int64_t needed = high;
    Check(Run(needed), "room for exactly the save", true);
    for (int64_t limit = needed - 1; limit >= start; limit -= (needed - limit < 64 ? 1 : 97))
        Check(Run(limit), "disk limit " + std::to_string(limit), true);
}

// A save that the host cancels, at the beginning or at row 5.
TEST_P(SaveFaults, CancelledByTheHost) {
    for (int refuseRow : {-2, 5}) {
        testhost::Reset();
        if (exists_) testhost::PutFile("s.iff", before_);
        picture_ = ThePicture();
        if (refuseRow < 0) picture_.beginResult = 0;
        picture_.refuseRow = refuseRow;
        SaveRequest r = containertest::MakeRequest(&picture_, "s.iff", GetParam().formatId,
                                                   GetParam().placementFlags,
                                                   GetParam().pageNumber);
        EXPECT_EQ(fltSave(&r), 0);
        EXPECT_EQ(picture_.endCalls, 1);
        containertest::ExpectCleanLedger("cancelled");
        if (single_) continue;
        if (exists_) {
            EXPECT_EQ(testhost::GetFile("s.iff"), before_);
        } else if (refuseRow < 0) {
            EXPECT_FALSE(testhost::HasFile("s.iff"));
        } else {
            EXPECT_EQ(testhost::GetFile("s.iff"), kEmptyCat);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveFaults,
    testing::Values(Mode{"single_over_other_bytes", 111, 0, 1, "x", "N"},
                    Mode{"single_uncompressed_new", 303, 0x800, 1, "-", "N"},
                    Mode{"new_container", 112, 0, 1, "-", "N"},
                    Mode{"append", 304, 0, 2, "123", "123N"},
                    Mode{"insert_before_2", 112, 0x800, 2, "123", "1N23"},
                    Mode{"insert_before_1", 304, 0x800, 1, "123", "N123"},
                    Mode{"replace_2", 112, 0x400, 2, "123", "1N3"},
                    Mode{"replace_last", 304, 0x400, 3, "123", "12N"},
                    Mode{"append_to_empty_size_4", 112, 0, 1, "", "N", "empty_size_4"},
                    Mode{"replace_in_empty_size_0", 304, 0x400, 1, "", "N", "empty_size_0"},
                    Mode{"insert_into_odd_member_padded", 112, 0x800, 1, "", "N1A",
                         "odd_member_padded"}),
    [](const testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

// Damaged containers: a run without a fault refuses the file, and no
// failing call changes a byte of it.
class DamagedSaveFaults : public SaveFaults {};

TEST_P(DamagedSaveFaults, EveryFailingCall) { SweepEveryFailingCall(); }

INSTANTIATE_TEST_SUITE_P(
    Containers, DamagedSaveFaults,
    testing::Values(Mode{"append_behind_odd_member_without_pad", 112, 0, 1, "", "",
                         "odd_member_without_pad", FLT_ERR_FORMAT},
                    Mode{"replace_in_cut_short_stale_size", 112, 0x400, 2, "", "",
                         "last_page_cut_short_stale_size", FLT_ERR_FORMAT},
                    Mode{"insert_into_cut_short", 304, 0x800, 1, "", "", "last_page_cut_short",
                         FLT_ERR_FORMAT},
                    Mode{"append_to_cat_of_5_bytes", 112, 0, 1, "", "", "cat_of_5_bytes",
                         FLT_ERR_FORMAT},
                    Mode{"append_to_cat_of_9_bytes", 304, 0, 1, "", "", "cat_of_9_bytes",
                         FLT_ERR_FORMAT}),
    [](const testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

}  // namespace
