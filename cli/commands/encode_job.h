// encode_job.h - one `ilbm encode`: what the command settles before the
// module is called, and what the module's callbacks use as it asks for the
// rows (commands/encode_rows.cpp reads and packs them,
// commands/encode_ahead.cpp does so ahead on a thread of its own,
// commands/encode_callbacks.cpp answers the module).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "colour_table.h"
#include "ilbm_filter.h"
#include "input/picture_reader.h"
#include "input/picture_survey.h"

namespace ilbmcli {

// The rows of a 24-plane page read and packed ahead of the module, on a
// thread of their own, so that reading the picture overlaps the module's
// packing and writing of the rows before. Each side waits only
// for half of the rows at a time, so that the two wake each other once in
// that many rows rather than for every row.
struct RowsAhead {
    static constexpr size_t kBytes = 1 << 20;  // held ahead at most, in about that many rows
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> rows;  // row y in rows[y % rows.size()]
    std::vector<int32_t> results;            // of packing it
    int32_t made = 0;                        // rows packed (or failed) so far
    int32_t taken = 0;                       // rows handed to the module so far
    bool ended = false;                      // the thread packs no more rows
    bool stop = false;
    std::thread thread;

    int32_t Count() const { return int32_t(rows.size()); }
    int32_t Half() const { return Count() / 2; }

    // Stops the thread, if it runs, and waits for it.
    void Stop() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    ~RowsAhead() { Stop(); }
};


struct EncodeJob {
    std::string inPath;   // what opens IN: /dev/fd/N of the input file
    std::string inShown;  // IN as messages name it
    bool flatten = false; // pixels that are not opaque composited onto black
    std::string outPath;
    ImageSurvey survey;
    int32_t bits = 0;
    size_t rowBytes = 0;

    // Set up by the begin callback, released by the end callback.
    std::unique_ptr<PictureReader> input;  // the second pass, while it runs
    std::vector<uint8_t> pixels;        // one row of the picture
    std::vector<uint8_t> previous;      // the row before it, below 24 planes
    const uint8_t *pixelsAt = nullptr;  // the row last read: in pixels or the reader's memory
    std::vector<uint8_t> row;           // the same row packed for the module
    std::vector<uint8_t> numbersRow;    // its colour numbers, below 24 planes
    std::vector<uint8_t> paletteBlock;  // 8 bytes, then 2^bits entries
    std::vector<PaletteEntry> colours;  // the colour of each number, for 24 planes
    RowsAhead ahead;                    // what packs the rows, when it runs

    bool begun = false;      // the begin callback succeeded: the module goes on to OUT
    int outError = 0;        // errno when the module came back, for its refusals
    // A failure of the callbacks: which file, and why.
    bool callbackFailed = false;
    std::string failedPath;
    std::string failure;
};

// Keeps the first failure of the callbacks (which file, and why) and
// returns code.
int32_t CallbackFailure(EncodeJob *job, const std::string &path, const std::string &sentence,
                        int32_t code);

// Sets up the second pass: the picture opened again, the row buffer and the
// palette block that the module writes as the colour map.
int32_t BeginRows(EncodeJob *job);

// Reads the next row of the picture and packs it: colour numbers of bits
// bits, the first pixel in the most significant bits, or blue, green, red
// for 24 planes. The bytes behind the pixels are 0.
int32_t PackRow(EncodeJob *job, uint8_t *out);

// Starts packing rows ahead; false when no thread could be had, and the
// rows are then packed as the module asks for them.
bool StartRowsAhead(EncodeJob *job);

// Hands the next row packed ahead to the module.
int32_t TakeRowAhead(EncodeJob *job, int32_t rowIndex, uint8_t *out);

// The module's callbacks; callbackParamA is the job.
int32_t FLTAPI SaveBegin(HostBitmap *, FltHostValue *saveContext, int32_t bitsPerPixel,
                         uint32_t *, uint8_t **rowBuffer, int32_t lines, FltHostValue paramA,
                         FltHostValue, void **palette);
int32_t FLTAPI SaveRow(HostBitmap *, FltHostValue saveContext, uint8_t *rowBuffer,
                       int32_t rowIndex, int32_t lines, uint32_t, FltHostValue, FltHostValue,
                       void *);
int32_t FLTAPI SaveEnd(HostBitmap *, FltHostValue *saveContext, uint32_t *, uint8_t **rowBuffer,
                       void **palette);

}  // namespace ilbmcli
