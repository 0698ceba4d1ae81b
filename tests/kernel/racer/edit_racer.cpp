// edit_racer.cpp - one of several processes editing one container at once,
// run by the kernel's race test (edit_race_test.cpp):
//   edit_racer FILE WORKER ROUNDS LOG
// Each round appends a page, inserts one before page 1 or 2, or deletes
// page 1, then describes and loads every page through one open handle. LOG
// gets a line "+WIDTH" per page saved, "-" per page deleted and "!" per
// reading that did not see a whole file.
//   edit_racer FILE start        makes FILE a container of two pages 1 wide
//   edit_racer FILE list LOG     LOG gets the width of every page, one a
//                                line, or "!" when the file is not whole
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brontal.h"
#include "files/save_source.h"

namespace {

// A page whose width is its tag, one row of 1 bit.
int32_t SavePage(const std::string &path, int32_t tag, uint32_t placement, int32_t page) {
    HostBitmap *bitmap = BrontalCreateBitmap(tag, 1, 1, 0);
    if (bitmap == nullptr) return FLT_ERR_NO_MEMORY;
    ilbmtest::SaveSource source;
    source.rowBytes = size_t(((tag + 31) / 32) * 4);
    source.rows.assign(source.rowBytes, 0x5A);
    source.palette = {PaletteEntry{0, 0, 0, 0}, PaletteEntry{255, 255, 255, 0}};
    SaveRequest request = ilbmtest::SaveRequestFrom(&source, path.c_str(), bitmap, 1,
                                                    FLT_FORMAT_ILBM_MULTI, placement, page);
    const int32_t result = fltSave(&request);
    BrontalDestroyBitmap(bitmap);
    return result;
}

int32_t FLTAPI IgnoreRow(FltHostValue, HostBitmap *, const uint8_t *, uint32_t, int32_t, int32_t,
                         FltHostValue) {
    return FLT_SUCCESS;
}

// Describes and loads every page through one open handle; the widths.
bool ReadAll(const std::string &path, std::vector<int32_t> *widths) {
    const HostFile file = HostOpen(path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return false;
    bool whole = true;
    uint32_t count = 1;
    for (uint32_t page = 1; page <= count && whole; ++page) {
        FileInfo info{};
        InfoRequest ask{};
        ask.fileHandle = file;
        ask.fileInfo = &info;
        ask.pageNumber = page;
        if (fltInfo(&ask) != FLT_SUCCESS) {
            whole = false;
            break;
        }
        count = info.pageCount;
        widths->push_back(info.width);
        HostBitmap *bitmap = BrontalCreateBitmap(info.width, info.height, info.bitsPerPixel, 0);
        LoadRequest load{};
        load.fileName = path.c_str();  // a second handle of the same file
        load.bitmap = bitmap;
        load.rowCallback = IgnoreRow;
        load.pageNumber = int32_t(page);
        whole = bitmap != nullptr && fltLoad(&load) == FLT_SUCCESS;
        BrontalDestroyBitmap(bitmap);
    }
    HostClose(file);
    return whole;
}

// The rounds of one process, as the head of this file says.
void Edit(const std::string &path, int worker, int rounds, FILE *out) {
    for (int i = 0; i < rounds; ++i) {
        const int32_t tag = 2 + worker * 100 + i;
        int32_t result;
        switch ((worker + i) % 4) {
            case 0: result = SavePage(path, tag, 0, 1); break;
            case 1: result = SavePage(path, tag, FLT_PLACE_INSERT, 1); break;
            case 2: result = SavePage(path, tag, FLT_PLACE_INSERT, 2); break;
            default: {
                PageRef ref{};
                ref.fileName = path.c_str();
                ref.pageNumber = 1;
                if (fltDeletePage(&ref) == FLT_SUCCESS) std::fprintf(out, "-\n");
                continue;
            }
        }
        if (result == FLT_SUCCESS) std::fprintf(out, "+%d\n", tag);
        std::vector<int32_t> widths;
        if (!ReadAll(path, &widths)) std::fprintf(out, "!\n");
        std::fflush(out);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    if (argc == 3 && mode == "start")
        return SavePage(argv[1], 1, 0, 1) == FLT_SUCCESS && SavePage(argv[1], 1, 0, 1) == FLT_SUCCESS
                   ? 0
                   : 1;
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: edit_racer FILE WORKER ROUNDS LOG | FILE start | FILE list LOG\n");
        return 2;
    }
    FILE *out = std::fopen(argv[argc - 1], "wb");  // lines end in \n alone
    if (out == nullptr) return 1;
    if (mode == "list") {
        std::vector<int32_t> widths;
        if (!ReadAll(argv[1], &widths)) std::fprintf(out, "!\n");
        for (const int32_t width : widths) std::fprintf(out, "%d\n", int(width));
    } else {
        Edit(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
