// encode_ahead.cpp - the rows of a 24-plane page of `ilbm encode` read and
// packed ahead of the module on a thread of their own (RowsAhead in
// commands/encode_job.h).
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "brontal.h"
#include "commands/encode_job.h"

namespace ilbmcli {
namespace {

// The thread of RowsAhead: packs row after row into the free ones of its
// rows, until the picture is done, a row fails or it is stopped.
void PackRowsAhead(EncodeJob *job) {
    RowsAhead &a = job->ahead;
    const int32_t height = job->input->height;
    int32_t result = FLT_SUCCESS;
    for (int32_t y = 0; y < height && result == FLT_SUCCESS; ++y) {
        {
            std::unique_lock<std::mutex> hold(a.lock);
            if (a.made - a.taken == a.Count())
                a.changed.wait(hold, [&] { return a.stop || a.made - a.taken <= a.Half(); });
            if (a.stop) break;
        }
        result = FLT_ERR_READ;
        try {
            result = PackRow(job, a.rows[size_t(y % a.Count())].data());
        } catch (const std::bad_alloc &) {
            result = CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                                     FLT_ERR_NO_MEMORY);
        } catch (...) {
        }
        bool wake;
        {
            std::lock_guard<std::mutex> hold(a.lock);
            a.results[size_t(y % a.Count())] = result;
            ++a.made;
            a.ended = result != FLT_SUCCESS || a.made == height;
            wake = a.ended || a.made - a.taken == a.Half();
        }
        if (wake) a.changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(a.lock);
    a.ended = true;
    a.changed.notify_all();
}

}  // namespace

bool StartRowsAhead(EncodeJob *job) {
    RowsAhead &a = job->ahead;
    const size_t count = std::clamp<size_t>(RowsAhead::kBytes / std::max<size_t>(job->rowBytes, 1),
                                            4, 64);
    a.rows.assign(count, std::vector<uint8_t>(job->rowBytes, 0));
    a.results.assign(count, FLT_SUCCESS);
    a.made = a.taken = 0;
    a.ended = a.stop = false;
    try {
        a.thread = std::thread(PackRowsAhead, job);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

int32_t TakeRowAhead(EncodeJob *job, int32_t rowIndex, uint8_t *out) {
    RowsAhead &a = job->ahead;
    std::unique_lock<std::mutex> hold(a.lock);
    if (rowIndex != a.taken || rowIndex >= job->survey.height) return FLT_ERR_FORMAT;
    if (a.made == a.taken) {
        const int32_t want = std::min(a.Half(), job->survey.height - a.taken);
        a.changed.wait(hold, [&] { return a.made - a.taken >= want || a.ended; });
        if (a.made == a.taken) return FLT_ERR_READ;  // stopped before this row
    }
    const size_t slot = size_t(a.taken % a.Count());
    if (a.results[slot] != FLT_SUCCESS) return a.results[slot];  // the thread has ended
    hold.unlock();
    std::memcpy(out, a.rows[slot].data(), job->rowBytes);
    hold.lock();
    ++a.taken;
    const bool wake = a.made - a.taken == a.Half();
    hold.unlock();
    if (wake) a.changed.notify_all();
    return FLT_SUCCESS;
}

}  // namespace ilbmcli
