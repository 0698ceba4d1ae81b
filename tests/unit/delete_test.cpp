// fltDeletePage: which page goes, what is refused, and what failing host
// calls leave behind.
#include <gtest/gtest.h>

#include "container_test_support.h"

namespace {

using containertest::Bytes;
using ilbmtest::Cat;

const Bytes kForeign = containertest::Member("8SVX", 21, 9);

Bytes Build(const std::string &members) {
    const std::vector<Bytes> old = containertest::OldPages();
    std::vector<Bytes> parts;
    for (char m : members) parts.push_back(m == 'F' ? kForeign : old[size_t(m - '1')]);
    return Cat(parts);
}

int32_t Delete(const char *name, int32_t page) {
    PageRef ref{name, page};
    return fltDeletePage(&ref);
}

struct DeleteCase {
    const char *name;
    std::string before;
    int32_t page;
    int32_t result;
    std::string after;  // as before when the result is not 1
};

void PrintTo(const DeleteCase &c, std::ostream *out) { *out << c.name; }

class DeletePage : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeletePage, RemovesExactlyThatPage) {
    const DeleteCase &c = GetParam();
    testhost::Reset();
    const Bytes before = Build(c.before);
    testhost::PutFile("d.iff", before);
    EXPECT_EQ(Delete("d.iff", c.page), c.result);
    EXPECT_EQ(testhost::GetFile("d.iff"), c.result == FLT_SUCCESS ? Build(c.after) : before);
    containertest::ExpectCleanLedger(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DeletePage,
    testing::Values(DeleteCase{"middle", "123", 2, FLT_SUCCESS, "13"},
                    DeleteCase{"last", "123", 3, FLT_SUCCESS, "12"},
                    DeleteCase{"first", "123", 1, FLT_SUCCESS, "23"},
                    DeleteCase{"negative_is_the_last", "123", -1, FLT_SUCCESS, "12"},
                    DeleteCase{"very_negative_is_the_last", "123", INT32_MIN, FLT_SUCCESS, "12"},
                    DeleteCase{"page_0", "123", 0, FLT_ERR_PAGE_NOT_FOUND, ""},
                    DeleteCase{"beyond", "123", 4, FLT_ERR_PAGE_NOT_FOUND, ""},
                    DeleteCase{"only_page", "1", 1, FLT_ERR_ONLY_PAGE, ""},
                    DeleteCase{"beyond_the_only_page", "1", 2, FLT_ERR_PAGE_NOT_FOUND, ""},
                    DeleteCase{"no_pages_negative", "F", -1, 0, ""},
                    DeleteCase{"other_member_stays", "F12", 1, FLT_SUCCESS, "F2"},
                    DeleteCase{"other_member_moves", "1F23", 1, FLT_SUCCESS, "F23"},
                    DeleteCase{"page_behind_other_member", "1F2", 2, FLT_SUCCESS, "1F"}),
    [](const testing::TestParamInfo<DeleteCase> &info) { return std::string(info.param.name); });

TEST(DeletePageRefusals, NoContainerOrNoFile) {
    testhost::Reset();
    const Bytes form = containertest::OldPages()[0];
    testhost::PutFile("single.iff", form);
    EXPECT_EQ(Delete("single.iff", 1), FLT_ERR_FORMAT);
    EXPECT_EQ(testhost::GetFile("single.iff"), form);
    testhost::PutFile("short.iff", {'C', 'A', 'T'});
    EXPECT_EQ(Delete("short.iff", 1), FLT_ERR_FORMAT);
    EXPECT_EQ(Delete("missing.iff", 1), FLT_ERR_OPEN);
    EXPECT_FALSE(testhost::HasFile("missing.iff"));
    EXPECT_EQ(Delete(nullptr, 1), FLT_ERR_OPEN);
    Bytes damaged = Build("12");
    damaged.resize(damaged.size() - 5);
    damaged[7] -= 5;  // the size still agrees; the last page does not fit
    testhost::PutFile("damaged.iff", damaged);
    EXPECT_EQ(Delete("damaged.iff", 1), FLT_ERR_READ);
    EXPECT_EQ(testhost::GetFile("damaged.iff"), damaged);
    containertest::ExpectCleanLedger("refusals");
}

// The 1st, 2nd, 3rd ... call of each kind fails, once or from then on, or
// transfers half. Every run ends in success with the intended pages, or a
// failure code with the ledger clean and the file as it was. Only a host
// that keeps failing calls of the kind after the first one, the calls of
// the repair, may leave the file damaged, and then everything in front of
// the page stays.
TEST(DeletePageFaults, EveryFailingCall) {
    const Bytes before = Build("1F23");
    const Bytes intended = Build("1F3");
    const size_t pageStart = Build("1F").size();
    testhost::EveryFailingCall(
        testhost::FaultSweep{}, [&] { testhost::PutFile("d.iff", before); },
        [] { return Delete("d.iff", 2); },
        [&](int32_t result, const testhost::FaultRun &run) {
            const std::string context = run.Describe();
            const bool repairFailed = run.laterCallsFailed;
            containertest::ExpectCleanLedger(context);
            const Bytes after = testhost::GetFile("d.iff");
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, intended) << context;
            } else {
                EXPECT_TRUE(result == FLT_ERR_OPEN || result == FLT_ERR_SEEK ||
                            result == FLT_ERR_WRITE || result == FLT_ERR_READ)
                    << context << ": " << result;
                if (!repairFailed) {
                    EXPECT_EQ(after, before) << context;
                } else {
                    ASSERT_GE(after.size(), pageStart) << context;
                    EXPECT_TRUE(std::equal(after.begin() + 8, after.begin() + long(pageStart),
                                           before.begin() + 8))
                        << context;
                }
            }
        });
}

// Deleting needs no room: on a full disk, or one with room for part of the
// page's bytes only, the page is removed without a copy to fall back on.
TEST(DeletePageFaults, FullDisk) {
    const Bytes before = Build("1F23");
    const std::vector<Bytes> pages = containertest::OldPages();
    const struct {
        int32_t page;
        const char *after;
        size_t pageSize;
    } kCases[] = {{1, "F23", pages[0].size()}, {2, "1F3", pages[1].size()},
                  {3, "1F2", pages[2].size()}};
    for (const auto &c : kCases) {
        for (int64_t room : {int64_t(0), int64_t(1), int64_t(c.pageSize) - 1}) {
            testhost::Reset();
            testhost::PutFile("d.iff", before);
            testhost::SetDiskLimit(int64_t(before.size()) + room);
            const std::string context =
                "page " + std::to_string(c.page) + " room " + std::to_string(room);
            EXPECT_EQ(Delete("d.iff", c.page), FLT_SUCCESS) << context;
            EXPECT_EQ(testhost::GetFile("d.iff"), Build(c.after)) << context;
            containertest::ExpectCleanLedger(context);
        }
    }
}

}  // namespace
