// Removal of a span of a container that can be taken back. The tail behind
// the span moves over it front to back, which overwrites the removed bytes;
// so a copy of them is kept at the end of the file first, and a move that
// fails halfway is undone from it.
//
//   before      P R T          P prefix, R = [start, end), T tail
//   copy        P R T p C      p a zero pad byte when the result would be
//                              odd, C a copy of R
//   move        P T p C ...    everything from end moved to start
//   size, cut   P T p          size field = new length - 8
#include <algorithm>

#include "container/container.h"
#include "ilbm/format/format.h"

namespace {

void Mark(bool *changed, bool value) {
    if (changed) *changed = value;
}

// Appends pad zero bytes (0 or 1) and a copy of [start, start + size) to a
// file of the given length. *room turns false when the disk cannot take them
// (a short write, or a file that did not grow); *wrote tells whether
// anything may have been appended.
int32_t AppendCopy(HostFile file, int32_t start, int32_t size, int32_t length, int32_t pad,
                   uint8_t *buffer, bool *room, bool *wrote) {
    *room = true;
    *wrote = false;
    if (int64_t(length) + pad + size > INT32_MAX) {  // no offset reaches that far
        *room = false;
        return FLT_SUCCESS;
    }
    if (HostSeek(file, length, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    if (pad != 0) {
        buffer[0] = 0;
        *wrote = true;
        const int32_t n = HostWrite(file, buffer, 1);
        if (n < 0) return FLT_ERR_WRITE;
        if (n != 1) {
            *room = false;
            return FLT_SUCCESS;
        }
    }
    for (int32_t done = 0; done < size;) {
        const int32_t piece = std::min(kMovePiece, size - done);
        if (HostSeek(file, start + done, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostRead(file, buffer, piece) != piece) return FLT_ERR_READ;
        if (HostSeek(file, length + pad + done, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        *wrote = true;
        const int32_t n = HostWrite(file, buffer, piece);
        if (n < 0) return FLT_ERR_WRITE;
        if (n != piece) {
            *room = false;
            return FLT_SUCCESS;
        }
        done += piece;
    }
    const int32_t grown = HostSeek(file, 0, HOST_SEEK_END);
    if (grown < 0) return FLT_ERR_SEEK;
    if (grown != length + pad + size) *room = false;
    return FLT_SUCCESS;
}

}  // namespace

int32_t CopyForward(HostFile file, int32_t from, int32_t to, int32_t size, uint8_t *buffer) {
    for (int32_t done = 0; done < size;) {
        const int32_t piece = std::min(kMovePiece, size - done);
        if (HostSeek(file, from + done, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostRead(file, buffer, piece) != piece) return FLT_ERR_READ;
        if (HostSeek(file, to + done, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostWrite(file, buffer, piece) != piece) return FLT_ERR_WRITE;
        done += piece;
    }
    return FLT_SUCCESS;
}

int32_t CopyBackward(HostFile file, int32_t from, int32_t to, int32_t size, uint8_t *buffer) {
    for (int32_t left = size; left > 0;) {
        const int32_t piece = std::min(kMovePiece, left);
        left -= piece;
        if (HostSeek(file, from + left, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostRead(file, buffer, piece) != piece) return FLT_ERR_READ;
        if (HostSeek(file, to + left, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostWrite(file, buffer, piece) != piece) return FLT_ERR_WRITE;
    }
    return FLT_SUCCESS;
}

int32_t RemoveSpan(HostFile file, int32_t start, int32_t end, bool *changed) {
    Mark(changed, false);
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 0) return FLT_ERR_SEEK;
    uint8_t oldSize[4];
    if (HostSeek(file, 4, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    if (HostRead(file, oldSize, sizeof oldSize) != int32_t(sizeof oldSize)) return FLT_ERR_READ;

    const int32_t removed = end - start;
    const int32_t pad = (length - removed) & 1;
    uint8_t buffer[kMovePiece];
    bool room = true, wrote = false;
    int32_t result = AppendCopy(file, start, removed, length, pad, buffer, &room, &wrote);
    if (result != FLT_SUCCESS || !room) {
        if (wrote) {
            const int32_t cut = CutFile(file, length);
            if (cut != FLT_SUCCESS) {
                Mark(changed, true);
                return result != FLT_SUCCESS ? result : cut;
            }
        }
        if (result != FLT_SUCCESS) return result;
        // No room for the copy: the disk is full. Closing the gap needs no
        // new space, and a page must still be deletable on a full disk, so
        // the removal goes on without the copy. A failure once the move has
        // written leaves the file damaged behind start.
        result = MoveFileTail(file, end, start, changed);
        if (result != FLT_SUCCESS) return result;
        Mark(changed, true);
        return PatchCatSize(file);
    }

    // The whole tail, pad and copy included, moves to start. The copy thus
    // ends at the new end of the file, and the one appended stays intact
    // behind it until the cut: every destination lies below length + pad.
    const int32_t total = length + pad + removed;
    const int32_t newLength = length + pad - removed;
    int32_t source = end;
    int32_t piece = 0;
    bool pieceWritten = false;  // the buffer's piece may be partly written
    while (source < total) {
        piece = std::min(kMovePiece, total - source);
        if (HostSeek(file, source, HOST_SEEK_SET) < 0) { result = FLT_ERR_SEEK; break; }
        if (HostRead(file, buffer, piece) != piece) { result = FLT_ERR_READ; break; }
        if (HostSeek(file, source - removed, HOST_SEEK_SET) < 0) { result = FLT_ERR_SEEK; break; }
        pieceWritten = true;
        if (HostWrite(file, buffer, piece) != piece) { result = FLT_ERR_WRITE; break; }
        pieceWritten = false;
        source += piece;
    }
    bool sizeWritten = false;
    if (result == FLT_SUCCESS) {
        uint8_t size[4];
        PutBigEndian32(size, uint32_t(newLength) - 8);
        if (HostSeek(file, 4, HOST_SEEK_SET) < 0) {
            result = FLT_ERR_SEEK;
        } else {
            sizeWritten = true;
            if (HostWrite(file, size, sizeof size) != int32_t(sizeof size)) result = FLT_ERR_WRITE;
        }
    }
    if (result == FLT_SUCCESS) result = CutFile(file, newLength);
    if (result == FLT_SUCCESS) {
        Mark(changed, true);
        return FLT_SUCCESS;
    }

    // Undo: the piece in the buffer back to its place (a partial write of it
    // may have reached its own source when the span is shorter than a
    // piece), the pieces moved so far back behind the span, the span from
    // the copy, the old size, and the file cut to its old length.
    const int32_t moved = source - end;
    bool repaired = true;
    if (pieceWritten) {
        repaired = HostSeek(file, source, HOST_SEEK_SET) >= 0 &&
                   HostWrite(file, buffer, piece) == piece;
    }
    if (repaired) repaired = CopyBackward(file, start, end, moved, buffer) == FLT_SUCCESS;
    if (repaired) repaired = CopyForward(file, length + pad, start, removed, buffer) == FLT_SUCCESS;
    if (repaired && sizeWritten) {
        repaired = HostSeek(file, 4, HOST_SEEK_SET) >= 0 &&
                   HostWrite(file, oldSize, sizeof oldSize) == int32_t(sizeof oldSize);
    }
    if (repaired) repaired = CutFile(file, length) == FLT_SUCCESS;
    Mark(changed, !repaired);
    return result;
}
