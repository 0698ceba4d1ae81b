// The in-file block move: shifts the tail of a file to open or close a gap,
// one piece at a time, through a buffer of its own.
#include <algorithm>
#include <cstring>

#include "container/container.h"

namespace {

void Mark(bool *changed, bool value) {
    if (changed) *changed = value;
}

// The tail moves towards the start, front to back, so that no byte is
// overwritten before it has been read. The length is taken first: a read
// that brings fewer bytes than are left is a failure, not the end.
int32_t CloseGap(HostFile file, int32_t from, int32_t to, bool *changed) {
    const int32_t end = HostSeek(file, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    uint8_t buffer[kMovePiece];
    while (from < end) {
        const int32_t piece = std::min(kMovePiece, end - from);
        if (HostSeek(file, from, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostRead(file, buffer, piece) != piece) return FLT_ERR_READ;
        if (HostSeek(file, to, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        Mark(changed, true);
        if (HostWrite(file, buffer, piece) != piece) return FLT_ERR_WRITE;
        from += piece;
        to += piece;
    }
    if (HostSeek(file, to, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    Mark(changed, true);
    return HostWrite(file, buffer, 0) == 0 ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// The tail moves towards the end, back to front, after the file has been
// lengthened by the gap. On a failure the pieces already moved go back and
// the file is cut to its old length.
int32_t OpenGap(HostFile file, int32_t from, int32_t to, bool *changed) {
    const int32_t end = HostSeek(file, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    const int64_t gap = int64_t(to) - from;
    if (int64_t(end) + gap > INT32_MAX) return FLT_ERR_WRITE;  // no offset reaches that far

    uint8_t buffer[kMovePiece];
    std::memset(buffer, 0, sizeof buffer);
    int32_t result = FLT_SUCCESS;
    for (int64_t left = gap; left > 0 && result == FLT_SUCCESS;) {
        const int32_t piece = int32_t(std::min<int64_t>(kMovePiece, left));
        if (HostWrite(file, buffer, piece) != piece) result = FLT_ERR_WRITE;
        left -= piece;
    }
    if (result == FLT_SUCCESS) {
        const int32_t grown = HostSeek(file, 0, HOST_SEEK_END);
        if (grown < 0) result = FLT_ERR_SEEK;
        else if (grown != end + gap) result = FLT_ERR_WRITE;  // the disk is full
    }
    if (result != FLT_SUCCESS) {
        const bool cut = CutFile(file, end) == FLT_SUCCESS;
        Mark(changed, !cut);
        return result;
    }

    // Bytes [moved, end) now lie at [moved + gap, end + gap).
    int32_t moved = end;
    bool partlyWritten = false;
    int32_t piece = 0;
    while (moved > from) {
        piece = std::min(kMovePiece, moved - from);
        const int32_t source = moved - piece;
        if (HostSeek(file, source, HOST_SEEK_SET) < 0) { result = FLT_ERR_SEEK; break; }
        if (HostRead(file, buffer, piece) != piece) { result = FLT_ERR_READ; break; }
        if (HostSeek(file, int32_t(source + gap), HOST_SEEK_SET) < 0) {
            result = FLT_ERR_SEEK;
            break;
        }
        if (HostWrite(file, buffer, piece) != piece) {
            result = FLT_ERR_WRITE;
            partlyWritten = true;
            break;
        }
        moved = source;
    }
    if (result == FLT_SUCCESS) return result;

    // Put back what a partly written piece overwrote of its own source (the
    // buffer still holds it), then move the moved pieces back.
    bool repaired = true;
    if (partlyWritten) {
        repaired = HostSeek(file, moved - piece, HOST_SEEK_SET) >= 0 &&
                   HostWrite(file, buffer, piece) == piece;
    }
    if (repaired) repaired = CloseGap(file, int32_t(moved + gap), moved, nullptr) == FLT_SUCCESS;
    Mark(changed, !repaired);
    return result;
}

}  // namespace

int32_t MoveFileTail(HostFile file, int32_t from, int32_t to, bool *changed) {
    Mark(changed, false);
    if (from == to) return FLT_SUCCESS;
    return from > to ? CloseGap(file, from, to, changed) : OpenGap(file, from, to, changed);
}

int32_t CutFile(HostFile file, int32_t length) {
    if (HostSeek(file, length, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    return HostWrite(file, nullptr, 0) == 0 ? FLT_SUCCESS : FLT_ERR_WRITE;
}
