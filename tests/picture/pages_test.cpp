// Which pages the picture library shows and how it numbers them: the
// module's pages as fltInfo counts them, with the chunks it chooses, then
// the pages of other kinds and of LISTs; and the one walk of a file that
// IlbmPictureOpen makes, which must show every page as the single calls do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/crafted_pages.h"
#include "files/ilbm_builder.h"
#include "picture_support.h"
#include "process/process.h"

namespace {

using namespace picturetest;
using ilbmtest::Page;
using ilbmtest::PageForm;
using ilbmtest::PageOf;

Page Ramp(int width, int height, int planes) {
    Page page = PageOf(width, height, planes, 1, [=](int x, int y) {
        return uint32_t(x + 2 * y) & ((1u << planes) - 1);
    });
    page.cmap = std::vector<ilbmtest::Rgb>{};
    for (int i = 0; i < (1 << planes); ++i)
        page.cmap->push_back({uint8_t(i * 9), uint8_t(255 - i * 5), uint8_t(i * 3)});
    return page;
}

// The members of a CAT file, without its 12-byte header.
Bytes MembersOf(const Bytes &cat) { return Bytes(cat.begin() + 12, cat.end()); }

Bytes Joined(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(PicturePages, CraftedPagesAreWhatFltInfoSays) {
    for (const ilbmtest::CraftedPage &c : ilbmtest::CraftedPages()) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeBytes(c.file, Options(c.page));
        EXPECT_EQ(d.info.pageCount, c.pageCount);
        if (c.result != FLT_SUCCESS) {
            EXPECT_LT(d.described, 0);
            continue;
        }
        ASSERT_EQ(d.described, FLT_SUCCESS);
        EXPECT_EQ(d.result, FLT_SUCCESS);
        EXPECT_EQ(d.info.width, c.width);
        EXPECT_EQ(d.info.height, c.height);
        const bool ham = (d.info.features & ILBM_FEATURE_HAM) != 0;
        EXPECT_EQ(ham, c.ham);
        EXPECT_EQ(ham ? 24 : d.info.planes, c.bitsPerPixel);
        EXPECT_EQ((d.info.features & ILBM_FEATURE_EXTRA_HALFBRITE) != 0, c.extraHalfBrite);
        if (c.extraHalfBrite) continue;  // a display rule the module does not apply
        testproc::ScratchDir dir("picture-pages");
        const std::string path = dir.Put("page.iff", c.file);
        const std::optional<Image> module = ModuleImage(path, c.page);
        ASSERT_TRUE(module.has_value());
        EXPECT_EQ(RgbOf(d).rgb, module->rgb);
    }
}

// Files the module reads, holding pages it does not count: its pages come
// first, as it numbers them, and the others after them in file order.
struct Numbering {
    const char *name;
    Bytes file;
    std::vector<std::string> formTypes;  // of pages 1, 2, ...
    std::vector<int32_t> widths;
    int32_t modulePages;  // fltInfo's page count
};

std::vector<Numbering> Numberings() {
    const Bytes a = PageForm(Ramp(3, 2, 2));
    const Bytes b = PageForm(Ramp(5, 2, 2));
    const Bytes pbm = ilbmtest::PbmForm(Ramp(7, 2, 4));
    const Bytes list = ilbmtest::List("ILBM", {PageForm(Ramp(9, 2, 1))});
    Bytes quirk;
    for (const ilbmtest::CraftedPage &c : ilbmtest::CraftedPages())
        if (c.name == "empty-form-then-ilbm") quirk = MembersOf(c.file);
    return {
        {"ILBM, PBM, ILBM", ilbmtest::Cat({a, pbm, b}), {"ILBM", "ILBM", "PBM "}, {3, 5, 7}, 2},
        {"PBM first", ilbmtest::Cat({pbm, a}), {"ILBM", "PBM "}, {3, 7}, 1},
        {"a LIST before an ILBM", ilbmtest::Cat({list, b}), {"ILBM", "ILBM"}, {5, 9}, 1},
        // The member FORM of size 0 reads on into the chunk after it.
        {"an empty FORM then PBM", ilbmtest::Cat({Joined({quirk, pbm})}),
         {"ILBM", "ILBM", "PBM "}, {3, 2, 7}, 2},
    };
}

TEST(PicturePages, TheModulesPagesFirstThenTheOthersInFileOrder) {
    for (const Numbering &n : Numberings()) {
        SCOPED_TRACE(n.name);
        testproc::ScratchDir dir("picture-pages");
        const std::string path = dir.Put("album.iff", n.file);
        for (size_t i = 0; i < n.formTypes.size(); ++i) {
            const auto page = int32_t(i + 1);
            SCOPED_TRACE("page " + std::to_string(page));
            const Decoded d = DecodeBytes(n.file, Options(page));
            ASSERT_EQ(d.described, FLT_SUCCESS);
            EXPECT_EQ(d.result, FLT_SUCCESS);
            EXPECT_EQ(d.info.pageCount, int32_t(n.formTypes.size()));
            EXPECT_EQ(d.info.pageNumber, page);
            EXPECT_EQ(std::string(d.info.formType), n.formTypes[i]);
            EXPECT_EQ(d.info.width, n.widths[i]);
            // The module's pages are the same pages.
            if (page <= n.modulePages) {
                const std::optional<Image> module = ModuleImage(path, page);
                ASSERT_TRUE(module.has_value());
                EXPECT_EQ(RgbOf(d).rgb, module->rgb);
            }
        }
        EXPECT_EQ(DecodeBytes(n.file, Options(int32_t(n.formTypes.size()) + 1)).described,
                  FLT_ERR_PAGE_NOT_FOUND);
    }
}

int32_t KeepRow(void *userData, int32_t, const void *pixels, int32_t bytes) {
    auto *out = static_cast<Bytes *>(userData);
    const auto *p = static_cast<const uint8_t *>(pixels);
    out->insert(out->end(), p, p + bytes);
    return FLT_SUCCESS;
}

// Every page through one IlbmPictureOpen is what the calls on the file give,
// refusals included.
TEST(PicturePages, OneWalkShowsEveryPageAsTheSingleCallsDo) {
    std::vector<Bytes> files;
    for (const Numbering &n : Numberings()) files.push_back(n.file);
    for (const ilbmtest::CraftedPage &c : ilbmtest::CraftedPages()) files.push_back(c.file);
    files.push_back(ilbmtest::Cat({ilbmtest::Chunk("TEXT", {'n', 'o'})}));
    files.push_back(Bytes{'F', 'O', 'R', 'M'});
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE("file " + std::to_string(f));
        testproc::ScratchDir dir("picture-pages");
        const std::string path = dir.Put("file.iff", files[f]);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        IlbmPictureFile *pages = nullptr;
        ASSERT_EQ(IlbmPictureOpen(fd, &pages), FLT_SUCCESS);
        for (int32_t page = 0; page <= 4; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            const IlbmPictureOptions o = Options(page);
            const Decoded single = DecodeFile(path, o);
            IlbmPictureInfo info{};
            EXPECT_EQ(IlbmPictureDescribePage(pages, &o, &info), single.described);
            EXPECT_EQ(info.pageCount, single.info.pageCount);
            if (single.described != FLT_SUCCESS) continue;
            EXPECT_EQ(info.width, single.info.width);
            EXPECT_EQ(info.layout, single.info.layout);
            Bytes rows;
            IlbmDecodeReport report{};
            EXPECT_EQ(IlbmPictureDecodePage(pages, &o, KeepRow, &rows, &report), single.result);
            EXPECT_EQ(rows, single.pixels);
        }
        IlbmPictureClose(pages);
        close(fd);
    }
}

}  // namespace
