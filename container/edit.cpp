// The edits of a container in place that a failure takes back: a page saved
// into it and moved to its place, and a span removed. What each has done is
// kept as it goes, and each has a single way back, taken after the failure:
// GiveBack for a save, the end of RemoveSpan for a removal. Both end in
// RestoreLengthAndSize, the file's old length and size field.
#include <cstring>

#include "container/container.h"
#include "container/pieces.h"
#include "ilbm/format/format.h"

namespace {

constexpr int32_t kOpenExisting = HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE;
constexpr int32_t kOpenCreate = kOpenExisting | HOST_OPEN_CREATE;
constexpr int32_t kOpenReplace = kOpenCreate | HOST_OPEN_TRUNCATE;
constexpr uint32_t kPlacementMask = FLT_PLACE_REPLACE | FLT_PLACE_INSERT;

// The last step of every way back: the file cut to its old length, and its
// old size field, when there was one, written back.
bool RestoreLengthAndSize(HostFile file, int32_t length, const uint8_t *size) {
    if (CutFile(file, length) != FLT_SUCCESS) return false;
    return size == nullptr || WriteAt(file, 4, size, 4) == FLT_SUCCESS;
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
    CopyStop stop;
    const int32_t copied =
        CopyPieces(file, start, length + pad, size, CopyOrder::FrontToBack, buffer, &stop);
    if (stop.done > 0 || stop.writing) *wrote = true;
    if (copied == FLT_ERR_WRITE && stop.written >= 0) {  // a short write: the disk is full
        *room = false;
        return FLT_SUCCESS;
    }
    if (copied != FLT_SUCCESS) return copied;
    const int32_t grown = HostSeek(file, 0, HOST_SEEK_END);
    if (grown < 0) return FLT_ERR_SEEK;
    if (grown != length + pad + size) *room = false;
    return FLT_SUCCESS;
}

// Takes back a page moved in front of others: the container is again its
// old pages with the new page at the end.
bool UndoInsertion(const SaveTarget &t) {
    if (t.insertedSize == 0) return true;
    return MoveFileTail(t.file, t.insertedAt + t.insertedSize, t.insertedAt) == FLT_SUCCESS;
}

// Gives a container back the state it had before the save: an insertion is
// taken back, then an existing container gets its old length and, unless it
// was an empty file, its size field; a created one is cut back to its
// header, written again as an empty container's.
void GiveBack(const SaveTarget &t) {
    if (!t.multiPage || t.damaged || !UndoInsertion(t)) return;
    if (t.created) {
        uint8_t header[12];
        BuildEmptyCat(header, 4);
        CutFile(t.file, sizeof header);
        WriteAt(t.file, 0, header, sizeof header);
        return;
    }
    RestoreLengthAndSize(t.file, t.oldLength, t.oldLength > 0 ? t.oldSize : nullptr);
}

// Checks an existing container before anything is written and keeps its
// size field. Its members must end exactly where the file ends: a page
// written behind a last member that is cut short or reaches beyond the end
// would land inside it, one written behind a last member of odd size
// without its pad byte at an odd offset where no reader looks, and a file
// too short for the header has no place for it at all; the size patch would
// then make any of them look whole.
int32_t ReadOldHeader(SaveTarget *t, int32_t length) {
    uint8_t header[12];
    if (length < int32_t(sizeof header)) return FLT_ERR_FORMAT;
    if (HostSeek(t->file, 0, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    if (HostRead(t->file, header, sizeof header) != int32_t(sizeof header)) return FLT_ERR_READ;
    if (GetBigEndian32(header) != ID_CAT) return FLT_ERR_FORMAT;
    std::memcpy(t->oldSize, header + 4, 4);
    return CheckMembersWhole(t->file);
}

// Makes the file that this save created an empty container at once: "CAT ",
// size 4, "ILBM", whole as it is, so that a save failing from here on
// leaves it so. The file is empty and its handle still at offset 0 (its
// length may have been learned without a seek), so the header is written
// without one.
int32_t WriteNewContainer(HostFile file) {
    uint8_t header[12];
    BuildEmptyCat(header, 4);
    return HostWrite(file, header, sizeof header) == int32_t(sizeof header) ? FLT_SUCCESS
                                                                            : FLT_ERR_WRITE;
}

// The length of a file that the creating open gave when the seek to its end
// failed: a read of one byte at the handle's first position, offset 0,
// brings nothing from an empty file. -1 when the file holds bytes (it was
// there already) or the read fails.
int32_t LengthWithoutSeek(HostFile file) {
    uint8_t byte = 0;
    return HostRead(file, &byte, 1) == 0 ? 0 : -1;
}

// Opens or creates a container, leaving the position at its end.
int32_t OpenContainer(const SaveRequest &request, SaveTarget *t) {
    bool opened = true;
    t->file = HostOpen(request.fileName, kOpenExisting, HOST_PERMIT_WRITE);
    if (t->file < 0) {
        // Create the file when it is missing, but never cut one that exists
        // and only failed to open.
        opened = false;
        t->file = HostOpen(request.fileName, kOpenCreate, HOST_PERMIT_WRITE);
        if (t->file < 0) return FLT_ERR_OPEN;
    }
    int32_t result = FLT_SUCCESS;
    int32_t length = HostSeek(t->file, 0, HOST_SEEK_END);
    if (length < 0 && !opened) length = LengthWithoutSeek(t->file);
    if (length < 0) {
        // Without the length a new file cannot be told from an old one, so
        // nothing is written.
        result = FLT_ERR_SEEK;
    } else if (!opened && length == 0) {
        t->created = true;
        result = WriteNewContainer(t->file);
    } else if (length == 0) {
        // An empty file takes a single page when no placement is asked for.
        const bool placed = (request.placementFlags & kPlacementMask) != 0;
        if (placed || request.pageNumber != 1) result = FLT_ERR_FORMAT;
    } else {
        result = ReadOldHeader(t, length);
    }
    t->oldLength = length;
    if (result == FLT_SUCCESS) {
        t->pageStart = HostSeek(t->file, 0, HOST_SEEK_END);
        if (t->pageStart < 0) result = FLT_ERR_SEEK;
    }
    if (result != FLT_SUCCESS) {
        if (t->created) GiveBack(*t);
        HostClose(t->file);
    }
    return result;
}

// Moves the new page, the last member, in front of the member at dest: a gap
// opens there, the page is copied into it, and the file is cut behind the
// second copy.
int32_t InsertPage(SaveTarget *t, int32_t dest, int32_t newStart, int32_t size) {
    if (dest == newStart) return FLT_SUCCESS;  // the page is where it belongs
    if (int64_t(newStart) + 2 * int64_t(size) > INT32_MAX) return FLT_ERR_WRITE;
    bool changed = false;
    int32_t result = MoveFileTail(t->file, dest, dest + size, &changed);
    if (result != FLT_SUCCESS) {
        t->damaged = changed;
        return result;
    }
    t->insertedAt = dest;
    t->insertedSize = size;
    result = CopyPieces(t->file, newStart + size, dest, size, CopyOrder::FrontToBack,
                        t->copyBuffer);
    if (result == FLT_SUCCESS) result = CutFile(t->file, newStart + size);
    return result;
}

}  // namespace

int32_t OpenSaveTarget(const SaveRequest &request, SaveTarget *t) {
    *t = SaveTarget{};
    const int32_t formatId = request.formatId;
    if (formatId == FLT_FORMAT_ILBM || formatId == FLT_FORMAT_ILBM_RAW) {
        t->file = HostOpen(request.fileName, kOpenReplace, HOST_PERMIT_WRITE);
        return t->file < 0 ? FLT_ERR_OPEN : FLT_SUCCESS;
    }
    if (formatId != FLT_FORMAT_ILBM_MULTI && formatId != FLT_FORMAT_ILBM_RAW_MULTI)
        return FLT_ERR_NOT_SUPPORTED;
    t->multiPage = true;
    const int32_t result = OpenContainer(request, t);
    if (result != FLT_SUCCESS) return result;

    // The copy buffer is taken before anything is written, so that a lack
    // of memory cannot strike halfway through a placement.
    t->placing = !(request.flags & FLT_SAVE_NO_PLACEMENT) &&
                 (request.placementFlags & kPlacementMask) != 0;
    if (t->placing) {
        t->copyBuffer = static_cast<uint8_t *>(HostAlloc(kMovePiece));
        if (t->copyBuffer == nullptr) {
            CloseSaveTarget(t, FLT_ERR_NO_WORK_BUFFER);
            return FLT_ERR_NO_WORK_BUFFER;
        }
    }
    return FLT_SUCCESS;
}

int32_t PlaceSavedPage(SaveTarget *t, const SaveRequest &request) {
    if (!t->placing) return FLT_SUCCESS;
    const HostFile file = t->file;
    const int32_t pageNumber = request.pageNumber;
    int32_t newStart = 0, newLast = 0;
    const int32_t n = LocatePage(file, -1, &newStart, &newLast);
    if (n < 1) return n;
    // The moves below cut the file behind the last page, so it must be the
    // page this save wrote, from where it began to the end of the file: the
    // cuts then take only bytes that the save wrote.
    const int32_t end = HostSeek(file, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    if (newStart != t->pageStart || newLast + 1 != end) return FLT_ERR_FORMAT;
    const int32_t size = newLast - newStart + 1;

    if (!(request.placementFlags & FLT_PLACE_REPLACE)) {
        int32_t destStart = 0, destLast = 0;
        const int32_t r = LocatePage(file, pageNumber, &destStart, &destLast);
        if (r < 1) return r;
        return InsertPage(t, destStart, newStart, size);
    }

    if (n == 1) return FLT_SUCCESS;  // no other page to replace
    // The page that goes, out of the n - 1 old pages.
    const int32_t oldPage = int32_t(ChosenPage(uint32_t(pageNumber), uint32_t(n - 1)));
    int32_t oldStart = 0, oldLast = 0;
    int32_t r = LocatePage(file, oldPage, &oldStart, &oldLast);
    if (r < 1) return r;

    // The new page takes the place of the old one: in front of the page that
    // followed it. When the old page is the last one, or only other members
    // lie between the two, the new page stays where it is.
    int32_t dest = newStart;
    if (newStart - 1 != oldLast && oldPage < n - 1) {
        int32_t followingLast = 0;
        r = LocatePage(file, oldPage + 1, &dest, &followingLast);
        if (r < 1) return r;
    }
    r = InsertPage(t, dest, newStart, size);
    if (r != FLT_SUCCESS) return r;

    bool changed = false;
    r = RemoveSpan(file, oldStart, oldLast + 1, &changed);
    if (r != FLT_SUCCESS) {
        t->damaged = changed;
        return r;
    }
    t->insertedSize = 0;
    t->sizePatched = true;
    t->damaged = true;  // the old page is gone: no way back from here
    return FLT_SUCCESS;
}

int32_t PatchSaveTargetSize(SaveTarget *t) {
    if (!t->multiPage || t->sizePatched) return FLT_SUCCESS;
    return PatchCatSize(t->file);
}

void CloseSaveTarget(SaveTarget *t, int32_t result) {
    if (result != FLT_SUCCESS) GiveBack(*t);
    if (t->copyBuffer != nullptr) HostFree(t->copyBuffer);
    t->copyBuffer = nullptr;
    HostClose(t->file);
}

// The tail behind the span moves over it front to back, which overwrites the
// removed bytes; so a copy of them is kept at the end of the file first, and
// a move that fails halfway is undone from it.
//
//   before      P R T          P prefix, R = [start, end), T tail
//   copy        P R T p C      p a zero pad byte when the result would be
//                              odd, C a copy of R
//   move        P T p C ...    everything from end moved to start
//   size, cut   P T p          size field = new length - 8
int32_t RemoveSpan(HostFile file, int32_t start, int32_t end, bool *changed) {
    MarkChanged(changed, false);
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
                MarkChanged(changed, true);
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
        MarkChanged(changed, true);
        return PatchCatSize(file);
    }

    // The whole tail, pad and copy included, moves to start. The copy thus
    // ends at the new end of the file, and the one appended stays intact
    // behind it until the cut: every destination lies below length + pad.
    const int32_t total = length + pad + removed;
    const int32_t newLength = length + pad - removed;
    CopyStop stop;
    result = CopyPieces(file, end, start, total - end, CopyOrder::FrontToBack, buffer, &stop);
    if (result == FLT_SUCCESS) result = WriteCatSize(file, uint32_t(newLength) - 8);
    if (result == FLT_SUCCESS) result = CutFile(file, newLength);
    if (result == FLT_SUCCESS) {
        MarkChanged(changed, true);
        return FLT_SUCCESS;
    }

    // Undo: the piece in the buffer back to its place, the pieces moved so
    // far back behind the span, the span from the copy, then the old length
    // and size.
    const bool repaired =
        PutBackStoppedPiece(file, stop, buffer) &&
        CopyPieces(file, start, end, stop.done, CopyOrder::BackToFront, buffer) == FLT_SUCCESS &&
        CopyPieces(file, length + pad, start, removed, CopyOrder::FrontToBack, buffer) ==
            FLT_SUCCESS &&
        RestoreLengthAndSize(file, length, oldSize);
    MarkChanged(changed, !repaired);
    return result;
}
