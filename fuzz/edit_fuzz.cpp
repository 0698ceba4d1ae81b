// Fuzz target: saving into and deleting from an arbitrary existing file.
//
// The first bytes choose the edit (append, insert before page N, replace
// page N, delete page N), N, the shape of the page saved, and at most one
// host call that fails once or moves half its bytes; the rest is the file.
// After a success the file is a whole container by the reader's rules: its
// pages are those it had, less the one replaced or deleted, plus the new
// one, each loading as it did. After a failure the file is byte for byte
// as it was.
#include <algorithm>

#include "fuzz_support.h"

using namespace fuzzsupport;

namespace {

// The pages of the file as loads see them: one checksum per page that
// loads, 0 for one that does not; empty when the file is not described.
std::vector<uint64_t> Pages(const char *name) {
    std::vector<uint64_t> sums;
    FileInfo first;
    if (Describe(name, 1, &first) != FLT_SUCCESS) return sums;
    for (uint32_t page = 1; page <= first.pageCount && page <= 8; ++page) {
        FileInfo info;
        if (Describe(name, page, &info) != FLT_SUCCESS) {
            sums.push_back(0);
            continue;
        }
        const Loaded loaded = Load(name, int32_t(page), info);
        sums.push_back(loaded.result == FLT_SUCCESS ? loaded.sum : 0);
    }
    return sums;
}

bool Contains(std::vector<uint64_t> whole, std::vector<uint64_t> part) {
    std::sort(whole.begin(), whole.end());
    std::sort(part.begin(), part.end());
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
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
    const std::vector<uint64_t> before = Pages("album.iff");

    // The saved page alone, as a load sees it.
    uint64_t saved = 0;
    if (edit != 3) {
        Check(Save("page.iff", picture, FLT_FORMAT_ILBM) == FLT_SUCCESS, "a page saves");
        FileInfo info;
        Check(Describe("page.iff", 1, &info) == FLT_SUCCESS, "a saved page is described");
        const Loaded alone = Load("page.iff", 1, info);
        Check(alone.result == FLT_SUCCESS, "a saved page loads");
        saved = alone.sum;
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
    const std::vector<uint64_t> after = Pages("album.iff");
    FileInfo info;
    Check(Describe("album.iff", 1, &info) == FLT_SUCCESS &&
              (info.formatId == FLT_FORMAT_ILBM_MULTI || before.empty()),
          "an edited file is a whole container");
    if (before.size() <= 8 && after.size() <= 8) {
        if (edit == 3) {
            Check(after.size() + 1 == before.size() && Contains(before, after),
                  "a deletion removes one page and keeps the others");
        } else {
            std::vector<uint64_t> kept = before;
            kept.push_back(saved);
            Check(Contains(after, {saved}), "the saved page is there and loads");
            Check(Contains(kept, after), "no page appears that was not there or saved");
            const size_t expected = edit == 2 && !before.empty() ? before.size() : before.size() + 1;
            Check(after.size() == expected, "as many pages as the edit makes");
        }
    }
    testhost::Reset();
    return 0;
}
