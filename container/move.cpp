// The in-file block move: shifts the tail of a file to open or close a gap,
// one piece at a time, through a buffer of its own.
#include <algorithm>
#include <cstring>

#include "container/container.h"
#include "container/pieces.h"

namespace {

// The tail moves towards the start, front to back, so that no byte is
// overwritten before it has been read. The length is taken first: a read
// that brings fewer bytes than are left is a failure, not the end.
int32_t CloseGap(HostFile file, int32_t from, int32_t to, bool *changed) {
    const int32_t end = HostSeek(file, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    PieceBuffer buffer;
    CopyStop stop;
    const int32_t result = CopyPieces(file, from, to, end - from, CopyOrder::FrontToBack,
                                      buffer.data(), buffer.size(), &stop);
    if (result != FLT_SUCCESS) {
        MarkChanged(changed, stop.done > 0 || stop.writing);
        return result;
    }
    if (HostSeek(file, to + stop.done, HOST_SEEK_SET) < 0) {
        MarkChanged(changed, stop.done > 0);
        return FLT_ERR_SEEK;
    }
    MarkChanged(changed, true);
    return HostWrite(file, buffer.data(), 0) == 0 ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// The tail moves towards the end, back to front, after the file has been
// lengthened by the gap. On a failure the pieces already moved go back and
// the file is cut to its old length.
int32_t OpenGap(HostFile file, int32_t from, int32_t to, bool *changed) {
    const int32_t end = HostSeek(file, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    const int64_t gap = int64_t(to) - from;
    if (int64_t(end) + gap > INT32_MAX) return FLT_ERR_WRITE;  // no offset reaches that far

    PieceBuffer buffer;
    std::memset(buffer.data(), 0, size_t(buffer.size()));
    int32_t result = FLT_SUCCESS;
    for (int64_t left = gap; left > 0 && result == FLT_SUCCESS;) {
        const int32_t piece = int32_t(std::min<int64_t>(buffer.size(), left));
        if (HostWrite(file, buffer.data(), piece) != piece) result = FLT_ERR_WRITE;
        left -= piece;
    }
    if (result == FLT_SUCCESS) {
        const int32_t grown = HostSeek(file, 0, HOST_SEEK_END);
        if (grown < 0) result = FLT_ERR_SEEK;
        else if (grown != end + gap) result = FLT_ERR_WRITE;  // the disk is full
    }
    if (result != FLT_SUCCESS) {
        const bool cut = CutFile(file, end) == FLT_SUCCESS;
        MarkChanged(changed, !cut);
        return result;
    }

    CopyStop stop;
    result = CopyPieces(file, from, to, end - from, CopyOrder::BackToFront, buffer.data(),
                        buffer.size(), &stop);
    if (result == FLT_SUCCESS) return result;

    // Bytes [moved, end) now lie at [moved + gap, end + gap): they go back,
    // after the piece whose write failed, and the file is cut at end.
    const int32_t moved = end - stop.done;
    const bool repaired = PutBackStoppedPiece(file, stop, buffer.data()) &&
                          CloseGap(file, int32_t(moved + gap), moved, nullptr) == FLT_SUCCESS;
    MarkChanged(changed, !repaired);
    return result;
}

}  // namespace

int32_t MoveFileTail(HostFile file, int32_t from, int32_t to, bool *changed) {
    MarkChanged(changed, false);
    if (from == to) return FLT_SUCCESS;
    return from > to ? CloseGap(file, from, to, changed) : OpenGap(file, from, to, changed);
}
