// The piece-wise copy inside one file and the small writes around it.
#include "container/pieces.h"

#include <algorithm>

#include "ilbm/format/format.h"

// Copies a stretch of bytes from one offset of a file to another through a buffer in memory,
// noting in a CopyStop how far it came so that the caller can undo the work. After a failed write,
// PutBackStoppedPiece needs that record and the same buffer contents, so neither may be reused
// before it runs. The small writes share WriteAt, which seeks first.
PieceBuffer::PieceBuffer() : large_(static_cast<uint8_t *>(HostAlloc(kLargePiece))) {}

PieceBuffer::~PieceBuffer() {
    if (large_ != nullptr) HostFree(large_);
}

uint8_t *TakePieceBuffer(int32_t *size) {
    *size = kLargePiece;
    auto *buffer = static_cast<uint8_t *>(HostAlloc(kLargePiece));
    if (buffer != nullptr) return buffer;
    *size = kMovePiece;
    // On null, *size still holds kMovePiece, so the caller must test the pointer.
    return static_cast<uint8_t *>(HostAlloc(kMovePiece));
}

int32_t CopyPieces(HostFile file, int32_t from, int32_t to, int32_t size, CopyOrder order,
                   uint8_t *buffer, int32_t pieceSize, CopyStop *stop) {
    CopyStop own;
    CopyStop &s = stop != nullptr ? *stop : own;
    s = CopyStop{};
    while (s.done < size) {
        s.piece = std::min(pieceSize, size - s.done);
        // Back to front, 10 bytes in pieces of 4 go at offsets 6, 2 and 0, the short piece last.
        const int32_t offset = order == CopyOrder::FrontToBack ? s.done : size - s.done - s.piece;
        s.source = from + offset;
        if (HostSeek(file, s.source, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        if (HostRead(file, buffer, s.piece) != s.piece) return FLT_ERR_READ;
        if (HostSeek(file, to + offset, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        // Set before the write, so that a failed or short one leaves it true; after a failed seek
        // or read it is false and nothing needs putting back.
        s.writing = true;
        s.written = HostWrite(file, buffer, s.piece);
        if (s.written != s.piece) return FLT_ERR_WRITE;
        s.writing = false;
        s.done += s.piece;
    }
    return FLT_SUCCESS;
}

bool PutBackStoppedPiece(HostFile file, const CopyStop &stop, const uint8_t *buffer) {
    return !stop.writing || WriteAt(file, stop.source, buffer, stop.piece) == FLT_SUCCESS;
}

int32_t WriteAt(HostFile file, int32_t offset, const void *bytes, int32_t count) {
    if (HostSeek(file, offset, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    return HostWrite(file, bytes, count) == count ? FLT_SUCCESS : FLT_ERR_WRITE;
}

int32_t CutFile(HostFile file, int32_t length) { return WriteAt(file, length, nullptr, 0); }

void BuildEmptyCat(uint8_t header[12], uint32_t size) {
    PutBigEndian32(header, ID_CAT);
    PutBigEndian32(header + 4, size);
    PutBigEndian32(header + 8, ID_ILBM);
}

int32_t WriteCatSize(HostFile file, uint32_t size) {
    uint8_t field[4];
    PutBigEndian32(field, size);
    return WriteAt(file, 4, field, sizeof field);
}
