// Fuzz target: arbitrary bytes as a file, described and loaded.
//
// Every page number that matters (0, each page, one beyond the last, the
// largest) is described with fltInfo and loaded with fltLoad into a row
// callback that reads every byte of every row it is handed. Whatever the
// bytes: no crash, nothing left allocated or open, a description within the
// limits, and a load that either fails or delivers exactly the described
// rows. Rows cost input: a page delivers rows only as far as its data goes,
// so the fuzzer's time limit also bounds the work per byte.
#include "fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    testhost::Reset();
    testhost::PutFile("in.iff", Bytes(data, data + size));
    // The page count, from the first page or else the last one (either may
    // be a page that cannot be described).
    FileInfo first;
    uint32_t count = 0;
    if (Describe("in.iff", 1, &first) == FLT_SUCCESS ||
        Describe("in.iff", 0xFFFFFFFFu, &first) == FLT_SUCCESS)
        count = first.pageCount;
    std::vector<uint32_t> pages = {0, 0xFFFFFFFFu, count + 1};
    for (uint32_t page = 1; page <= count && page <= 6; ++page) pages.push_back(page);
    for (const uint32_t page : pages) {
        FileInfo info;
        const int32_t result = Describe("in.iff", page, &info);
        if (result != FLT_SUCCESS) continue;
        Check(info.pageCount == count, "every page counts the same pages");
        Check(info.pageNumber >= 1 && info.pageNumber <= info.pageCount, "a page that exists");
        Check(info.width >= 0 && info.width <= 64000 && info.height >= 0 && info.height <= 64000,
              "a size within the limits");
        Load("in.iff", int32_t(page), info);
    }
    testhost::Reset();
    return 0;
}
