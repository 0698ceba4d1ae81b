// race_logs.h - what the processes of a race of edits on one container
// report, and the check of the pages left: each process writes a log of
// "+WIDTH" per page it saved, "-" per page it deleted and "!" per reading
// that did not see a whole file, and every page has a width of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process/process.h"

namespace testproc {

struct RaceLogs {
    std::multiset<int> saved;  // the widths of the pages reported saved
    size_t deleted = 0;
    size_t torn = 0;           // readings of a file that was not whole
};

// The logs, after the pages of `first` that were there before the race.
inline RaceLogs ReadRaceLogs(const std::vector<std::string> &logs, std::multiset<int> first) {
    RaceLogs read;
    read.saved = std::move(first);
    for (const std::string &log : logs) {
        std::istringstream lines(ReadText(log));
        for (std::string line; std::getline(lines, line);) {
            if (line == "-") {
                ++read.deleted;
            } else if (line == "!") {
                ++read.torn;
            } else if (line.size() > 1 && line[0] == '+') {
                read.saved.insert(std::stoi(line.substr(1)));
            }
        }
    }
    return read;
}

// The pages left (their widths, in order) are the pages reported saved but
// for as many as were reported deleted, each once: no reported save or
// deletion was lost, and no page came twice. No reader saw a torn file.
inline void ExpectPagesLeft(const RaceLogs &logs, const std::vector<int> &widths) {
    EXPECT_EQ(logs.torn, 0u) << "a reader saw a file that was not whole";
    EXPECT_EQ(widths.size() + logs.deleted, logs.saved.size())
        << "every save and deletion reported took place";
    for (const int width : widths) {
        EXPECT_GT(logs.saved.count(width), 0u) << "a page " << width << " wide was never saved";
        EXPECT_LE(size_t(std::count(widths.begin(), widths.end(), width)), logs.saved.count(width))
            << "a page " << width << " wide is there more often than it was saved";
    }
}

}  // namespace testproc
