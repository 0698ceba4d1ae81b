// pieces.h - the piece-wise copy inside one file that every edit of a
// container is made of, and the small writes around it. Private to
// container/.
#pragma once

#include <cstdint>

#include "container/container.h"

enum class CopyOrder {
    FrontToBack,  // for a destination below the source (or apart from it)
    BackToFront,  // for a destination above the source
};

// Where a copy stopped when a host call failed.
struct CopyStop {
    int32_t done = 0;      // bytes copied whole: the first ones, or the last ones back to front
    int32_t source = 0;    // offset of the piece in the buffer
    int32_t piece = 0;     // its length
    bool writing = false;  // its write failed: the destination may hold part of it
    int32_t written = 0;   // what that write gave: -1 failed, less than piece short
};

// A buffer for the pieces of a copy: kLargePiece bytes from HostAlloc, or,
// when memory is short, kMovePiece bytes of its own, so that an edit never
// fails for want of it. Given back when it goes out of scope.
class PieceBuffer {
public:
    PieceBuffer();
    ~PieceBuffer();
    PieceBuffer(const PieceBuffer &) = delete;
    PieceBuffer &operator=(const PieceBuffer &) = delete;
    uint8_t *data() { return large_ != nullptr ? large_ : small_; }
    int32_t size() const { return large_ != nullptr ? kLargePiece : kMovePiece; }

private:
    uint8_t *large_;
    uint8_t small_[kMovePiece];
};

// Takes kLargePiece bytes from HostAlloc, or kMovePiece when that fails;
// null when neither can be had. *size says which.
uint8_t *TakePieceBuffer(int32_t *size);

// Copies size bytes from offset from to offset to in pieces of up to
// pieceSize bytes through buffer: per piece a seek and a read, a seek and a
// write. A read that brings fewer bytes than asked is a failure. *stop, when
// given, says where a failure struck.
int32_t CopyPieces(HostFile file, int32_t from, int32_t to, int32_t size, CopyOrder order,
                   uint8_t *buffer, int32_t pieceSize, CopyStop *stop = nullptr);

// A piece whose write failed may have overwritten part of its own source
// (source and destination less than a piece apart); the buffer still holds
// it. Writes it back to the source. True when nothing needed putting back.
bool PutBackStoppedPiece(HostFile file, const CopyStop &stop, const uint8_t *buffer);

// Sets *changed, the caller's "the file differs from what it was", when
// the caller asked for it.
inline void MarkChanged(bool *changed, bool value) {
    if (changed != nullptr) *changed = value;
}

// Writes count bytes at offset.
int32_t WriteAt(HostFile file, int32_t offset, const void *bytes, int32_t count);

// Cuts the file at length (HostWrite of 0 bytes there).
int32_t CutFile(HostFile file, int32_t length);

// The 12 bytes of a container without members: "CAT ", size, "ILBM".
void BuildEmptyCat(uint8_t header[12], uint32_t size);

// Writes size as the big-endian container size at offset 4.
int32_t WriteCatSize(HostFile file, uint32_t size);
