// fltSave: the checks before anything happens, the host's callbacks, the
// files it makes, and where the page goes in a container.
#include <gtest/gtest.h>

#include "container_test_support.h"

namespace {

using containertest::Bytes;
using containertest::Picture;
using ilbmtest::Cat;

using containertest::ReferencePage;

class Save : public testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
    void TearDown() override { containertest::ExpectCleanLedger("after the test"); }
};

struct RefusalCase {
    const char *name;
    int32_t bitmapBits, requestBits, width, height;
    bool nullName;
    int32_t result;
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class SaveRefusals : public Save, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveRefusals, NothingHappens) {
    const RefusalCase &c = GetParam();
    Picture p = containertest::MakePicture(4, 3, 8);
    p.bitmap.bitsPerPixel = c.bitmapBits;
    p.bitmap.width = c.width;
    p.bitmap.height = c.height;
    SaveRequest r = containertest::MakeRequest(&p, c.nullName ? nullptr : "s.iff", 112);
    r.bitsPerPixel = c.requestBits;
    EXPECT_EQ(fltSave(&r), c.result);
    EXPECT_EQ(p.beginCalls, 0);
    EXPECT_FALSE(testhost::HasFile("s.iff"));
    EXPECT_TRUE(testhost::Record(&p.bitmap).orderCalls.empty());
    EXPECT_EQ(testhost::Calls(testhost::Call::Alloc), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SaveRefusals,
    testing::Values(RefusalCase{"bitmap_of_16_bits", 16, 8, 4, 3, true, FLT_ERR_BITS_PER_PIXEL},
                    RefusalCase{"bitmap_of_32_bits", 32, 8, 4, 3, false, FLT_ERR_BITS_PER_PIXEL},
                    RefusalCase{"bitmap_of_0_bits", 0, 8, 4, 3, false, FLT_ERR_BITS_PER_PIXEL},
                    RefusalCase{"request_of_0_bits", 8, 0, 4, 3, false, FLT_ERR_BITS_PER_PIXEL},
                    RefusalCase{"request_of_33_bits", 8, 33, 4, 3, false, FLT_ERR_BITS_PER_PIXEL},
                    RefusalCase{"width_65536", 8, 8, 65536, 3, false, FLT_ERR_RANGE},
                    RefusalCase{"height_65536", 8, 8, 4, 65536, false, FLT_ERR_RANGE},
                    RefusalCase{"negative_width", 8, 8, -1, 3, false, FLT_ERR_RANGE},
                    RefusalCase{"no_file_name", 8, 8, 4, 3, true, FLT_ERR_NO_FILE_NAME}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(Save, Width65535IsSaved) {
    Picture p = containertest::MakePicture(65535, 1, 1);
    SaveRequest r = containertest::MakeRequest(&p, "s.iff", 111);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    const Bytes file = testhost::GetFile("s.iff");
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(file[20], 0xFF);
    EXPECT_EQ(file[21], 0xFF);
}

// Whatever the begin callback answers or leaves out, the end callback is
// called once and the bitmap gets its row order back; the file is never
// touched.
TEST_F(Save, BeginCallbackRefusalsTouchNoFile) {
    struct Case {
        const char *what;
        int32_t bits, beginResult;
        bool palette, rowBuffer;
        int32_t formatId, result;
    };
    const Case cases[] = {
        {"refused with 0", 8, 0, true, true, 112, 0},
        {"refused with -77", 8, -77, true, true, 112, -77},
        {"no palette", 8, 1, false, true, 112, FLT_ERR_FORMAT},
        {"no row buffer", 8, 1, true, false, 112, FLT_ERR_NO_MEMORY},
        {"unknown format", 8, 1, true, true, 200, FLT_ERR_NOT_SUPPORTED},
    };
    const Bytes existing = Cat(containertest::OldPages());
    for (const Case &c : cases) {
        for (bool exists : {false, true}) {
            testhost::Reset();
            if (exists) testhost::PutFile("s.iff", existing);
            Picture p = containertest::MakePicture(6, 3, c.bits);
            p.bitmap.rowOrder = -1;
            p.beginResult = c.beginResult;
            p.givePalette = c.palette;
            p.giveRowBuffer = c.rowBuffer;
            SaveRequest r = containertest::MakeRequest(&p, "s.iff", c.formatId);
            EXPECT_EQ(fltSave(&r), c.result) << c.what;
            EXPECT_EQ(p.beginCalls, 1) << c.what;
            EXPECT_EQ(p.endCalls, 1) << c.what;
            EXPECT_EQ(p.orderAtBegin, 1) << c.what;
            EXPECT_EQ(testhost::Record(&p.bitmap).orderCalls, (std::vector<int32_t>{1, -1}));
            EXPECT_EQ(p.bitmap.rowOrder, -1);
            EXPECT_TRUE(p.rowsAsked.empty()) << c.what;
            EXPECT_EQ(testhost::Calls(testhost::Call::Open), 0) << c.what;
            EXPECT_EQ(testhost::HasFile("s.iff"), exists) << c.what;
            if (exists) {
                EXPECT_EQ(testhost::GetFile("s.iff"), existing) << c.what;
            }
            containertest::ExpectCleanLedger(c.what);
        }
    }
}

TEST_F(Save, RowsAreAskedForTopFirstAndOnce) {
    Picture p = containertest::MakePicture(9, 7, 4);
    SaveRequest r = containertest::MakeRequest(&p, "s.iff", 111);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    EXPECT_EQ(p.rowsAsked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.endCalls, 1);
    EXPECT_TRUE(testhost::Record(&p.bitmap).orderCalls.empty());
    EXPECT_EQ(r.flags & FLT_SAVE_24_BITS, 0u);
}

TEST_F(Save, DirectColourPageNeedsNoPaletteAndSetsTheFlag) {
    Picture p = containertest::MakePicture(5, 2, 24);
    p.givePalette = false;
    SaveRequest r = containertest::MakeRequest(&p, "s.iff", 303);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    EXPECT_NE(r.flags & FLT_SAVE_24_BITS, 0u);
    const Bytes file = testhost::GetFile("s.iff");
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(containertest::Id(file, 40), "BODY");  // no CMAP
}

TEST_F(Save, EmptyPictureAsksForNoRow) {
    Picture p = containertest::MakePicture(8, 0, 2);
    p.giveRowBuffer = false;
    SaveRequest r = containertest::MakeRequest(&p, "s.iff", 112);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    EXPECT_TRUE(p.rowsAsked.empty());
    std::vector<Bytes> members;
    ASSERT_TRUE(containertest::SplitCat(testhost::GetFile("s.iff"), &members));
    EXPECT_EQ(members.size(), 1u);
}

TEST_F(Save, SinglePageReplacesAnyFile) {
    Picture p = containertest::MakePicture(10, 4, 3);
    const Bytes page = ReferencePage(p, 111);
    ASSERT_EQ(containertest::Id(page, 0), "FORM");
    for (uint32_t placement : {0u, 0x400u, 0x800u}) {
        testhost::PutFile("s.iff", Cat(containertest::OldPages()));
        SaveRequest r = containertest::MakeRequest(&p, "s.iff", 111, placement, 1);
        EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
        EXPECT_EQ(testhost::GetFile("s.iff"), page);
        EXPECT_EQ(containertest::InfoPageCount("s.iff"), 1);
    }
}

TEST_F(Save, NewContainer) {
    Picture p = containertest::MakePicture(10, 4, 3);
    for (uint32_t placement : {0u, 0x400u, 0x800u}) {
        testhost::RemoveFile("s.iff");
        SaveRequest r = containertest::MakeRequest(&p, "s.iff", 304, placement, 3);
        EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
        EXPECT_EQ(testhost::GetFile("s.iff"), Cat({ReferencePage(p, 304)}));
    }
}

// Files that are not a container are refused and left alone; only an empty
// file takes a single page, when no placement is asked for.
TEST_F(Save, ExistingFileThatIsNoContainer) {
    Picture p = containertest::MakePicture(10, 4, 3);
    const Bytes form = containertest::OldPages()[0];
    struct Case {
        const char *what;
        Bytes file;
        uint32_t placement;
        int32_t pageNumber;
    };
    const Case refused[] = {
        {"single page, page 2", form, 0, 2},
        {"single page, page 1", form, 0, 1},
        {"single page, insert", form, 0x800, 1},
        {"3 bytes", Bytes{'C', 'A', 'T'}, 0, 1},
        {"empty, page 2", Bytes{}, 0, 2},
        {"empty, replace", Bytes{}, 0x400, 1},
    };
    for (const Case &c : refused) {
        testhost::PutFile("s.iff", c.file);
        SaveRequest r = containertest::MakeRequest(&p, "s.iff", 112, c.placement, c.pageNumber);
        EXPECT_EQ(fltSave(&r), FLT_ERR_FORMAT) << c.what;
        EXPECT_EQ(testhost::GetFile("s.iff"), c.file) << c.what;
        containertest::ExpectCleanLedger(c.what);
    }

    testhost::PutFile("s.iff", {});
    SaveRequest r = containertest::MakeRequest(&p, "s.iff", 112, 0, 1);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    EXPECT_EQ(testhost::GetFile("s.iff"), ReferencePage(p, 112));
}

// A container whose members do not end exactly at the end of the file, or
// that is too short for its header, is refused before anything is written:
// an appended page would land at an odd offset behind a last member without
// its pad byte, or inside a last member that is cut short, and the size
// patch would make the file look whole. Small and unusual containers that
// are whole take the page.
TEST_F(Save, DamagedContainersAreRefusedWholeOnesTakeThePage) {
    Picture p = containertest::MakePicture(13, 5, 4);
    const Bytes page = ReferencePage(p, 112);
    const struct {
        const char *what;
        uint32_t placement;
    } kModes[] = {{"append", 0}, {"insert before 1", 0x800}, {"replace 1", 0x400}};
    const auto isPage = [](const Bytes &m) { return containertest::Id(m, 0) == "FORM"; };
    // The pages of a list of members, and the members that are none.
    const auto split = [&](const std::vector<Bytes> &members, std::vector<Bytes> *pages,
                           std::vector<Bytes> *others) {
        for (const Bytes &m : members) (isPage(m) ? pages : others)->push_back(m);
    };
    for (const containertest::Crafted &c : containertest::CraftedContainers()) {
        for (const auto &mode : kModes) {
            const std::string context = std::string(c.name) + ", " + mode.what;
            testhost::Reset();
            testhost::PutFile("s.iff", c.file);
            Picture q = p;
            SaveRequest r = containertest::MakeRequest(&q, "s.iff", 112, mode.placement, 1);
            const int32_t result = fltSave(&r);
            EXPECT_EQ(q.endCalls, 1) << context;
            containertest::ExpectCleanLedger(context);
            if (!c.whole) {
                EXPECT_EQ(result, FLT_ERR_FORMAT) << context;
                EXPECT_TRUE(q.rowsAsked.empty()) << context;
                EXPECT_EQ(testhost::GetFile("s.iff"), c.file) << context;
                continue;
            }
            ASSERT_EQ(result, FLT_SUCCESS) << context;
            std::vector<Bytes> members, pages, others, oldPages, oldOthers;
            EXPECT_TRUE(containertest::SplitCat(testhost::GetFile("s.iff"), &members))
                << context;
            split(members, &pages, &others);
            split(c.members, &oldPages, &oldOthers);
            std::vector<Bytes> expected = oldPages;
            if (mode.placement == 0) expected.push_back(page);
            if (mode.placement == 0x800) expected.insert(expected.begin(), page);
            if (mode.placement == 0x400) {
                if (expected.empty()) expected.push_back(page);
                else expected[0] = page;
            }
            EXPECT_TRUE(pages == expected) << context;
            EXPECT_TRUE(others == oldOthers) << context;
            containertest::ExpectEveryPageLoads("s.iff", int32_t(pages.size()), context);
        }
    }
}

// Where the page goes. Old pages are 1, 2, 3; F is a member that is no page.
struct PlacementCase {
    const char *name;
    std::string before;
    int32_t formatId;
    uint32_t placementFlags;
    int32_t pageNumber;
    uint32_t flags;
    std::string after;  // N is the new page
};

void PrintTo(const PlacementCase &c, std::ostream *out) { *out << c.name; }

class SavePlacement : public Save, public testing::WithParamInterface<PlacementCase> {};

TEST_P(SavePlacement, PagesEndUpInOrder) {
    const PlacementCase &c = GetParam();
    const std::vector<Bytes> old = containertest::OldPages();
    const Bytes foreign = containertest::Member("8SVX", 33, 9);
    Picture p = containertest::MakePicture(13, 5, 4);
    const Bytes page = ReferencePage(p, c.formatId);
    const auto member = [&](char m) {
        return m == 'N' ? page : m == 'F' ? foreign : old[size_t(m - '1')];
    };
    std::vector<Bytes> members;
    for (char m : c.before) members.push_back(member(m));
    testhost::PutFile("s.iff", Cat(members));

    SaveRequest r = containertest::MakeRequest(&p, "s.iff", c.formatId, c.placementFlags,
                                               c.pageNumber);
    r.flags = c.flags;
    ASSERT_EQ(fltSave(&r), FLT_SUCCESS);

    std::vector<Bytes> expected;
    for (char m : c.after) expected.push_back(member(m));
    const Bytes file = testhost::GetFile("s.iff");
    ASSERT_TRUE(containertest::SplitCat(file, &members));
    EXPECT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < std::min(members.size(), expected.size()); ++i)
        EXPECT_TRUE(members[i] == expected[i]) << "member " << i << " of " << c.after;
    const auto pages = int32_t(std::count_if(c.after.begin(), c.after.end(),
                                             [](char m) { return m != 'F'; }));
    EXPECT_EQ(containertest::InfoPageCount("s.iff"), pages);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, SavePlacement,
    testing::Values(
        PlacementCase{"append_ignores_page_number", "12", 112, 0, 5, 0, "12N"},
        PlacementCase{"insert_before_1", "12", 112, 0x800, 1, 0, "N12"},
        PlacementCase{"insert_before_0_is_before_1", "12", 304, 0x800, 0, 0, "N12"},
        PlacementCase{"insert_before_2", "123", 304, 0x800, 2, 0, "1N23"},
        PlacementCase{"insert_before_3_appends", "12", 112, 0x800, 3, 0, "12N"},
        PlacementCase{"insert_before_9_appends", "12", 112, 0x800, 9, 0, "12N"},
        PlacementCase{"insert_before_negative_appends", "12", 112, 0x800, -4, 0, "12N"},
        PlacementCase{"insert_into_empty", "", 112, 0x800, 1, 0, "N"},
        PlacementCase{"no_placement_bit_appends", "12", 112, 0x800, 1, 0x4, "12N"},
        PlacementCase{"replace_2", "123", 112, 0x400, 2, 0, "1N3"},
        PlacementCase{"replace_1", "123", 304, 0x400, 1, 0, "N23"},
        PlacementCase{"replace_3", "123", 112, 0x400, 3, 0, "12N"},
        PlacementCase{"replace_7_replaces_the_last", "123", 304, 0x400, 7, 0, "12N"},
        PlacementCase{"replace_negative_replaces_the_last", "123", 112, 0x400, -1, 0, "12N"},
        PlacementCase{"replace_0_is_replace_1", "12", 112, 0x400, 0, 0, "N2"},
        PlacementCase{"both_bits_replace", "123", 112, 0xC00, 2, 0, "1N3"},
        PlacementCase{"replace_into_empty", "", 304, 0x400, 1, 0, "N"},
        PlacementCase{"replace_with_no_other_page", "F", 112, 0x400, 1, 0, "FN"},
        PlacementCase{"replace_before_other_member", "1F2", 112, 0x400, 1, 0, "FN2"},
        PlacementCase{"replace_last_behind_other_member", "12F", 112, 0x400, 2, 0, "1FN"},
        PlacementCase{"insert_behind_other_member", "1F2", 304, 0x800, 2, 0, "1FN2"}),
    [](const testing::TestParamInfo<PlacementCase> &info) {
        return std::string(info.param.name);
    });

// A save that the host cancels leaves an existing container as it was, and
// a container that the save created as an empty one.
TEST_F(Save, CancelledSaveLeavesTheContainer) {
    const Bytes existing = Cat(containertest::OldPages());
    const Bytes empty = {'C', 'A', 'T', ' ', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};
    for (uint32_t placement : {0u, 0x400u, 0x800u}) {
        for (bool exists : {true, false}) {
            testhost::Reset();
            if (exists) testhost::PutFile("s.iff", existing);
            Picture p = containertest::MakePicture(13, 9, 4);
            p.refuseRow = 5;
            SaveRequest r = containertest::MakeRequest(&p, "s.iff", 112, placement, 2);
            EXPECT_EQ(fltSave(&r), 0);
            EXPECT_EQ(p.rowsAsked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(p.endCalls, 1);
            EXPECT_EQ(testhost::GetFile("s.iff"), exists ? existing : empty);
            containertest::ExpectCleanLedger("cancelled");
        }
    }
}

}  // namespace
