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

// Containers that fuzzing of saves found damaged: deletion refuses those in
// which a member reaches beyond the end or a header is cut short before
// anything is written, finds no page in one too short for its header, and
// pads a last member of odd size that lacked its pad byte while it closes
// the gap, so that nothing of the file is lost or hidden.
TEST(DeletePageRefusals, DamagedContainers) {
    const std::vector<Bytes> old = containertest::OldPages();
    struct Case {
        const char *crafted;
        int32_t page;
        int32_t result;
        std::vector<Bytes> after;  // the members, when the result is 1
    };
    const Case kCases[] = {
        {"odd_member_without_pad", 1, FLT_ERR_ONLY_PAGE, {}},
        {"last_page_cut_short", 1, FLT_ERR_READ, {}},
        {"last_page_cut_short_stale_size", -1, FLT_ERR_READ, {}},
        {"last_page_beyond_the_end", 1, FLT_ERR_READ, {}},
        {"bytes_behind_the_last_member", 1, FLT_ERR_READ, {}},
        {"chunk_header_claiming_more_at_the_end", 1, FLT_ERR_READ, {}},
        {"cat_of_4_bytes", 1, FLT_ERR_PAGE_NOT_FOUND, {}},
        {"cat_of_9_bytes", 1, FLT_ERR_PAGE_NOT_FOUND, {}},
        {"cat_of_11_bytes", -1, 0, {}},
        {"stale_size", 1, FLT_SUCCESS, {old[1]}},
    };
    for (const Case &c : kCases) {
        const Bytes before = containertest::CraftedContainer(c.crafted).file;
        testhost::Reset();
        testhost::PutFile("d.iff", before);
        EXPECT_EQ(Delete("d.iff", c.page), c.result) << c.crafted;
        EXPECT_EQ(testhost::GetFile("d.iff"), c.result == FLT_SUCCESS ? Cat(c.after) : before)
            << c.crafted;
        containertest::ExpectCleanLedger(c.crafted);
    }

    // Pages 1, 2 and a last member of odd size without its pad byte: the
    // member gets it when page 1 goes.
    const Bytes odd = containertest::CutEnd(Cat({old[0], old[1], containertest::OddMember()}), 1);
    for (int32_t page : {1, 2}) {
        testhost::Reset();
        testhost::PutFile("d.iff", containertest::WithTrueSize(odd));
        EXPECT_EQ(Delete("d.iff", page), FLT_SUCCESS) << page;
        EXPECT_EQ(testhost::GetFile("d.iff"),
                  Cat({old[size_t(2 - page)], containertest::OddMember()}))
            << page;
        containertest::ExpectEveryPageLoads("d.iff", 1, "odd member, page " + std::to_string(page));
        containertest::ExpectCleanLedger("odd member");
    }
}

// The 1st, 2nd, 3rd ... call of each kind fails, once or from then on, or
// transfers half. Every run ends in success with the intended pages, or a
// failure code with the ledger clean and the file as it was. Only a host
// that keeps failing calls of the kind after the first one, the calls of
// the repair, may leave the file damaged, and then everything in front of
// the page stays. Damaged containers are refused with the file as it was,
// and a last member without its pad byte gets it.
struct DeleteFaultCase {
    const char *name;
    Bytes before;
    int32_t page;
    int32_t result;  // of a run without a fault
    Bytes intended;  // when the result is 1
    size_t pageStart;
};

void PrintTo(const DeleteFaultCase &c, std::ostream *out) { *out << c.name; }

class DeletePageFaults : public testing::TestWithParam<DeleteFaultCase> {};

TEST_P(DeletePageFaults, EveryFailingCall) {
    const DeleteFaultCase &c = GetParam();
    testhost::EveryFailingCall(
        testhost::FaultSweep{}, [&] { testhost::PutFile("d.iff", c.before); },
        [&] { return Delete("d.iff", c.page); },
        [&](int32_t result, const testhost::FaultRun &run) {
            const std::string context = run.Describe();
            const bool repairFailed = run.laterCallsFailed;
            containertest::ExpectCleanLedger(context);
            const Bytes after = testhost::GetFile("d.iff");
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(c.result, FLT_SUCCESS) << context;
                EXPECT_EQ(after, c.intended) << context;
            } else {
                EXPECT_TRUE(result == FLT_ERR_OPEN || result == FLT_ERR_SEEK ||
                            result == FLT_ERR_WRITE || result == FLT_ERR_READ ||
                            result == c.result)
                    << context << ": " << result;
                if (!repairFailed) {
                    EXPECT_EQ(after, c.before) << context;
                } else {
                    ASSERT_GE(after.size(), c.pageStart) << context;
                    EXPECT_TRUE(std::equal(after.begin() + 8, after.begin() + long(c.pageStart),
                                           c.before.begin() + 8))
                        << context;
                }
            }
        });
}

std::vector<DeleteFaultCase> DeleteFaultCases() {
    const std::vector<Bytes> old = containertest::OldPages();
    const Bytes odd = containertest::OddMember();
    const Bytes unpadded =
        containertest::WithTrueSize(containertest::CutEnd(Cat({old[0], old[1], odd}), 1));
    const auto damaged = [](const char *name, int32_t page, int32_t result) {
        return DeleteFaultCase{name, containertest::CraftedContainer(name).file, page, result,
                               {}, 12};
    };
    return {
        {"page_behind_other_member", Build("1F23"), 2, FLT_SUCCESS, Build("1F3"),
         Build("1F").size()},
        {"odd_last_member_without_pad", unpadded, 1, FLT_SUCCESS, Cat({old[1], odd}), 12},
        damaged("last_page_cut_short_stale_size", 1, FLT_ERR_READ),
        damaged("chunk_header_claiming_more_at_the_end", -1, FLT_ERR_READ),
        damaged("cat_of_9_bytes", 1, FLT_ERR_PAGE_NOT_FOUND),
    };
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DeletePageFaults, testing::ValuesIn(DeleteFaultCases()),
    [](const testing::TestParamInfo<DeleteFaultCase> &info) {
        return std::string(info.param.name);
    });

// Deleting needs no room: on a full disk, or one with room for part of the
// page's bytes only, the page is removed without a copy to fall back on.
TEST(DeletePageFullDisk, PageGoesWithoutACopy) {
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
