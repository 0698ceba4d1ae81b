// edit_race_test.cpp - several processes editing one container at once:
// appends, inserts and deletions through the module on the kernel, and
// readers that hold the file open and describe and load every page. The
// kernel locks a file while a handle is open on it, so the edits come one
// after another: every page reported saved and not deleted is there, once,
// and the file is whole; a reader never sees half an edit.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brontal.h"
#include "files/save_source.h"
#include "process/process.h"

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

// One editing process: its saves' tags as "+tag" lines and its deletions
// as "-" lines on out; a reader's failures as "!" lines.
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

TEST(EditRace, EditsOfOneFileFromSeveralProcessesComeOneAfterAnother) {
    testproc::ScratchDir dir{"ilbm-race"};
    const std::string path = dir.File("album.iff");
    ASSERT_EQ(SavePage(path, 1, 0, 1), FLT_SUCCESS);
    ASSERT_EQ(SavePage(path, 1, 0, 1), FLT_SUCCESS);  // two pages of tag 1 to begin with

    constexpr int kWorkers = 6, kRounds = 24;
    std::vector<std::string> logs;
    std::vector<pid_t> children;
    for (int worker = 0; worker < kWorkers; ++worker) {
        logs.push_back(dir.File("log-" + std::to_string(worker)));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FILE *out = std::fopen(logs.back().c_str(), "w");
            if (out == nullptr) _exit(3);
            Edit(path, worker, kRounds, out);
            std::fclose(out);
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::multiset<int32_t> saved = {1, 1};
    size_t deleted = 0, torn = 0;
    for (const std::string &log : logs) {
        std::istringstream lines(testproc::ReadText(log));
        for (std::string line; std::getline(lines, line);) {
            if (line == "-") ++deleted;
            else if (line == "!") ++torn;
            else saved.insert(std::stoi(line.substr(1)));
        }
    }
    EXPECT_EQ(torn, 0u) << "a reader saw a file that was not whole";
    std::vector<int32_t> widths;
    ASSERT_TRUE(ReadAll(path, &widths)) << "the file is whole";
    ASSERT_EQ(widths.size() + deleted, saved.size()) << "every save and deletion reported took place";
    for (const int32_t width : widths) {
        ASSERT_TRUE(saved.count(width) > 0) << "a page " << width << " wide was never saved";
        if (width != 1) {
            EXPECT_EQ(std::count(widths.begin(), widths.end(), width), 1) << width;
        }
    }
}

}  // namespace

#endif
