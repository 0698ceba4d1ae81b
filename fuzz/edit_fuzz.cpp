// Fuzz target: saving into and deleting from an arbitrary existing file.
//
// The first bytes choose the edit (append, insert before page N, replace
// page N, delete page N), N, the shape of the page saved, and at most one
// host call that fails once or moves half its bytes; the rest is the file.
// After a success the file is a whole container (its members run exactly to
// its end, each with its pad byte, and the size field says so), and its
// pages, byte for byte, are those it had, less the one replaced or deleted,
// plus the new one as the module writes it alone. After a failure the file
// is byte for byte as it was.
#include <algorithm>

#include "fuzz_support.h"

using namespace fuzzsupport;

namespace {

uint32_t Be32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool IdAt(const Bytes &b, size_t at, const char *id) {
    return b.size() >= at + 4 && std::equal(id, id + 4, b.begin() + std::ptrdiff_t(at));
}

// The pages of a container as their bytes, each FORM of type ILBM without
// its pad byte, in file order; *whole tells whether the members run exactly
// to the end of the file with their pad bytes and the size field is the
// file's length - 8.
std::vector<Bytes> ContainerPages(const Bytes &file, bool *whole) {
    std::vector<Bytes> pages;
    *whole = file.size() >= 12 && IdAt(file, 0, "CAT ") && Be32(file, 4) == file.size() - 8;
    size_t at = 12;
    while (at < file.size()) {
        if (at + 8 > file.size()) {
            *whole = false;
            break;
        }
        const uint64_t end = at + 8 + uint64_t(Be32(file, at + 4));
        if (end > file.size()) {
            *whole = false;
            break;
        }
        if (IdAt(file, at, "FORM") && end >= at + 12 && IdAt(file, at + 8, "ILBM"))
            pages.emplace_back(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(end));
        at = size_t(end + (end & 1));
    }
    if (at != file.size()) *whole = false;
    return pages;
}

// Whether after is before with `removed` pages taken out and `added` put in,
// order aside.
bool SamePagesBut(std::vector<Bytes> before, std::vector<Bytes> after, size_t removed,
                  const std::vector<Bytes> &added) {
    for (const Bytes &page : added) {
        const auto found = std::find(after.begin(), after.end(), page);
        if (found == after.end()) return false;
        after.erase(found);
    }
    for (const Bytes &page : after) {
        const auto found = std::find(before.begin(), before.end(), page);
        if (found == before.end()) return false;
        before.erase(found);
    }
    return before.size() == removed;
}

Picture SmallPicture(Input &in) {
    Picture p;
    p.width = 1 + in.Byte() % 24;
    p.height = in.Byte() % 5;
    const uint8_t bits = in.Byte() % 10;
    p.bits = bits == 9 ? 24 : 1 + bits;
    p.rows.assign(p.rowBytes() * uint64_t(p.height), 0);
    for (size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = uint8_t(i * 37 + p.width);
    if (p.bits <= 8)
        for (int i = 0; i < (1 << p.bits); ++i)
            p.palette.push_back(PaletteEntry{uint8_t(i), uint8_t(3 * i), uint8_t(7 * i), 0});
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    const uint8_t choice = in.Byte();
    const uint8_t edit = choice % 4;
    const int32_t page = int8_t(in.Byte()) % 10;
    const uint8_t fault = in.Byte();
    const uint8_t uncompressed = in.Byte() & 1;
    const Picture picture = SmallPicture(in);
    const Bytes file = in.Rest();

    testhost::Reset();
    // An empty input with the top bit of the first byte set: no file at all.
    const bool missing = file.empty() && (choice & 0x80);
    if (!missing) testhost::PutFile("album.iff", file);
    bool wasWhole = false;  // not needed: a damaged file must be refused or mended
    const std::vector<Bytes> before = ContainerPages(file, &wasWhole);
    (void)wasWhole;

    // The saved page as the module writes it alone, with the same compression.
    Bytes saved;
    if (edit != 3) {
        const int32_t single = uncompressed ? FLT_FORMAT_ILBM_RAW : FLT_FORMAT_ILBM;
        Check(Save("page.iff", picture, single) == FLT_SUCCESS, "a page saves");
        saved = testhost::GetFile("page.iff");
        FileInfo info;
        Check(Describe("page.iff", 1, &info) == FLT_SUCCESS, "a saved page is described");
        Check(Load("page.iff", 1, info).result == FLT_SUCCESS, "a saved page loads");
        testhost::RemoveFile("page.iff");
    }

    // At most one failing call, once or short, armed just before the edit.
    if (fault != 0) {
        const testhost::Call calls[] = {testhost::Call::Alloc, testhost::Call::Open,
                                        testhost::Call::Read, testhost::Call::Write,
                                        testhost::Call::Seek};
        const testhost::Call call = calls[(fault >> 5) % 5];
        const bool shortTransfer =
            (fault & 0x10) && (call == testhost::Call::Read || call == testhost::Call::Write);
        testhost::InjectFault(call, 1 + (fault & 0x0F), false, shortTransfer);
    }
    int32_t result;
    if (edit == 3) {
        PageRef ref{};
        ref.fileName = "album.iff";
        ref.pageNumber = page;
        result = fltDeletePage(&ref);
        CheckLedger("fltDeletePage");
    } else {
        const uint32_t placement =
            edit == 1 ? uint32_t(FLT_PLACE_INSERT) : edit == 2 ? uint32_t(FLT_PLACE_REPLACE) : 0u;
        const int32_t format = uncompressed ? FLT_FORMAT_ILBM_RAW_MULTI : FLT_FORMAT_ILBM_MULTI;
        result = Save("album.iff", picture, format, placement, page);
    }
    testhost::ClearFaults();

    if (result != FLT_SUCCESS) {
        if (missing) {
            const Bytes empty = {'C', 'A', 'T', ' ', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};
            Check(!testhost::HasFile("album.iff") || testhost::GetFile("album.iff") == empty,
                  "a failed save leaves no file or an empty container where there was none");
        } else {
            Check(testhost::GetFile("album.iff") == file,
                  "a failed edit leaves the file as it was");
        }
        testhost::Reset();
        return 0;
    }
    const Bytes edited = testhost::GetFile("album.iff");
    if (file.empty() && edit != 3 && IdAt(edited, 0, "FORM")) {
        // An empty file takes the page as a single-page file.
        Check(edited == saved, "an empty file becomes the page");
    } else {
        bool whole = false;
        const std::vector<Bytes> after = ContainerPages(edited, &whole);
        Check(whole, "an edited file is a whole container");
        if (edit == 3) {
            Check(SamePagesBut(before, after, 1, {}), "a deletion removes one page, no other");
        } else {
            const size_t removed = edit == 2 && !before.empty() ? 1 : 0;
            Check(SamePagesBut(before, after, removed, {saved}),
                  "a save adds its page and keeps the others");
        }
    }
    testhost::Reset();
    return 0;
}
