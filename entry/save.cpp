// fltSave: encodes a host bitmap as one ILBM page, fetching the rows from the
// host one at a time. The page becomes a new single-page file, a new
// container, or one more page of an existing container: appended, inserted
// before page N, or put in the place of page N.
//
// In a container the page is always written at the end of the file first and
// then moved into place. An existing container that a save fails on comes
// out as it went in: the partial page is cut away, an insertion taken back,
// and the size field put back. The removal of a replaced page comes last and
// patches the size itself; it undoes itself when it fails.
#include <algorithm>
#include <cstring>

#include "container/container.h"
#include "frame/frame.h"
#include "ilbm/format/format.h"

namespace {

constexpr int32_t kOpenExisting = HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE;
constexpr int32_t kOpenCreate = kOpenExisting | HOST_OPEN_CREATE;
constexpr int32_t kOpenReplace = kOpenCreate | HOST_OPEN_TRUNCATE;
constexpr uint32_t kPlacementMask = FLT_PLACE_REPLACE | FLT_PLACE_INSERT;

// The variables that beginCallback sets up and endCallback gets back.
struct HostSide {
    FltHostValue saveContext = 0;
    uint8_t *rowBuffer = nullptr;
    void *palette = nullptr;
};

// The file a save writes to, and what it takes to give it back unchanged.
struct Target {
    HostFile file = -1;
    bool multiPage = false;
    bool created = false;   // a container this save created
    int32_t oldLength = 0;  // of an existing file
    uint8_t oldSize[4] = {};
    bool hasOldSize = false;
    bool damaged = false;   // past the point where it can be given back
};

bool IsMultiPage(int32_t formatId) {
    return formatId == FLT_FORMAT_ILBM_MULTI || formatId == FLT_FORMAT_ILBM_RAW_MULTI;
}

// Gives a container back the state it had before the save: an existing one
// its old length and size field, a created one the empty header.
void Restore(const Target &t) {
    if (!t.multiPage || t.damaged) return;
    if (t.created) {
        uint8_t header[12];
        PutBigEndian32(header, ID_CAT);
        PutBigEndian32(header + 4, 4);
        PutBigEndian32(header + 8, ID_ILBM);
        if (CutFile(t.file, 0) == FLT_SUCCESS) HostWrite(t.file, header, sizeof header);
        return;
    }
    if (CutFile(t.file, t.oldLength) == FLT_SUCCESS && t.hasOldSize &&
        HostSeek(t.file, 4, HOST_SEEK_SET) >= 0)
        HostWrite(t.file, t.oldSize, sizeof t.oldSize);
}

// Opens or creates the file of the request, leaving the position at the end
// where the page goes. On a failure the file is closed.
int32_t OpenTarget(const SaveRequest *request, Target *t) {
    const int32_t formatId = request->formatId;
    if (formatId == FLT_FORMAT_ILBM || formatId == FLT_FORMAT_ILBM_RAW) {
        t->file = HostOpen(request->fileName, kOpenReplace, HOST_PERMIT_WRITE);
        return t->file < 0 ? FLT_ERR_OPEN : FLT_SUCCESS;
    }
    if (!IsMultiPage(formatId)) return FLT_ERR_NOT_SUPPORTED;
    t->multiPage = true;

    bool opened = true;
    t->file = HostOpen(request->fileName, kOpenExisting, HOST_PERMIT_WRITE);
    if (t->file < 0) {
        // Create the file when it is missing, but never cut one that exists
        // and only failed to open.
        opened = false;
        t->file = HostOpen(request->fileName, kOpenCreate, HOST_PERMIT_WRITE);
        if (t->file < 0) return FLT_ERR_OPEN;
    }
    int32_t result = FLT_SUCCESS;
    const int32_t length = HostSeek(t->file, 0, HOST_SEEK_END);
    if (length < 0) {
        // Without the length a new file cannot be told from an old one, so
        // nothing is written.
        result = FLT_ERR_SEEK;
    } else if (!opened && length == 0) {
        t->created = true;
        result = WriteEmptyCat(t->file);
        if (result != FLT_SUCCESS) {
            Restore(*t);
            HostClose(t->file);
            return result;
        }
    } else if (length == 0) {
        // An empty file takes a single page when no placement is asked for.
        const bool placed = (request->placementFlags & kPlacementMask) != 0;
        if (placed || request->pageNumber != 1) result = FLT_ERR_FORMAT;
    } else {
        uint8_t header[12];
        const int32_t want = std::min<int32_t>(length, sizeof header);
        if (HostSeek(t->file, 0, HOST_SEEK_SET) < 0) {
            result = FLT_ERR_SEEK;
        } else if (HostRead(t->file, header, want) != want) {
            result = FLT_ERR_READ;
        } else if (want < 4 || GetBigEndian32(header) != ID_CAT) {
            result = FLT_ERR_FORMAT;
        } else if (want >= 8) {
            std::memcpy(t->oldSize, header + 4, 4);
            t->hasOldSize = true;
        }
    }
    t->oldLength = length;
    if (result == FLT_SUCCESS && HostSeek(t->file, 0, HOST_SEEK_END) < 0) result = FLT_ERR_SEEK;
    if (result != FLT_SUCCESS) {
        if (t->created) Restore(*t);
        HostClose(t->file);
    }
    return result;
}

// Header, colour map, one row per getRowCallback, sizes: the page at the end
// of the file.
int32_t WritePage(SaveRequest *request, HostFile file, PageDescriptor *d, const HostSide &host,
                  uint8_t *bodyBuffer) {
    int32_t result = WriteDispatch(OP_WRITE_HEADER, file, d);
    if (result != FLT_SUCCESS) return result;

    OpArgs paletteArgs{};
    paletteArgs.descriptor = d;
    paletteArgs.data = host.palette;
    result = WriteDispatch(OP_WRITE_PALETTE, file, &paletteArgs);
    if (result != FLT_SUCCESS) return result;

    RowBuffers buffers{host.rowBuffer, bodyBuffer};
    OpArgs rowArgs{};
    rowArgs.descriptor = d;
    rowArgs.data = &buffers;
    result = WriteDispatch(OP_BEGIN_WRITE_ROWS, file, &rowArgs);
    if (result != FLT_SUCCESS) return result;
    for (int32_t row = 0; row < d->height; ++row) {
        result = request->getRowCallback(request->bitmap, host.saveContext, host.rowBuffer, row,
                                         1, request->flags, request->callbackParamA,
                                         request->callbackParamB, host.palette);
        if (result != FLT_SUCCESS) return result;
        rowArgs.row = row + 1;
        result = WriteDispatch(OP_WRITE_ROW, file, &rowArgs);
        if (result != FLT_SUCCESS) return result;
    }
    return WriteDispatch(OP_END_WRITE_ROWS, file, &rowArgs);
}

// What placement did to the file, so that a later failure can undo it.
struct Placement {
    bool inserted = false;
    int32_t insertedAt = 0;
    int32_t insertedSize = 0;
    bool sizePatched = false;  // by the removal of a replaced page
};

// Takes back an insertion: the container is again its old pages with the
// new page at the end.
bool UndoInsertion(HostFile file, const Placement &placement) {
    if (!placement.inserted) return true;
    return MoveFileTail(file, placement.insertedAt + placement.insertedSize,
                        placement.insertedAt) == FLT_SUCCESS;
}

// Moves the new page, the last member, in front of the member at dest: a gap
// opens there, the page is copied into it, and the file is cut behind the
// second copy. On a failure the file is left with the page at the end.
int32_t InsertPage(HostFile file, int32_t dest, int32_t newStart, int32_t size,
                   uint8_t *buffer, Target *t, Placement *placement) {
    if (dest == newStart) return FLT_SUCCESS;  // the page is where it belongs
    if (int64_t(newStart) + 2 * int64_t(size) > INT32_MAX) return FLT_ERR_WRITE;
    bool changed = false;
    int32_t result = MoveFileTail(file, dest, dest + size, &changed);
    if (result != FLT_SUCCESS) {
        t->damaged = changed;
        return result;
    }
    result = CopyForward(file, newStart + size, dest, size, buffer);
    if (result == FLT_SUCCESS) result = CutFile(file, newStart + size);
    placement->inserted = true;
    placement->insertedAt = dest;
    placement->insertedSize = size;
    if (result != FLT_SUCCESS) {
        t->damaged = !UndoInsertion(file, *placement);
        placement->inserted = false;
    }
    return result;
}

// Puts the page that was written at the end of the container in its place.
// Every page is located before anything moves.
int32_t PlacePage(const SaveRequest *request, Target *t, uint8_t *buffer, Placement *placement) {
    const HostFile file = t->file;
    const int32_t pageNumber = request->pageNumber;
    int32_t newStart = 0, newLast = 0;
    const int32_t n = LocatePage(file, -1, &newStart, &newLast);
    if (n < 1) return n;
    const int32_t size = newLast - newStart + 1;

    if (!(request->placementFlags & FLT_PLACE_REPLACE)) {
        int32_t destStart = 0, destLast = 0;
        const int32_t r = LocatePage(file, pageNumber, &destStart, &destLast);
        if (r < 1) return r;
        return InsertPage(file, destStart, newStart, size, buffer, t, placement);
    }

    if (n == 1) return FLT_SUCCESS;  // no other page to replace
    // Page t goes; a number beyond the old pages, or a negative one, means
    // the last old page.
    const int32_t target = uint32_t(n) > uint32_t(pageNumber) ? pageNumber : n - 1;
    int32_t oldStart = 0, oldLast = 0;
    int32_t r = LocatePage(file, target, &oldStart, &oldLast);
    if (r < 1) return r;

    // The new page takes the place of the old one: in front of the page that
    // followed it. When target stands for the last old page, or only other
    // members lie between the two, the new page stays where it is.
    int32_t dest = newStart;
    if (newStart - 1 != oldLast && uint32_t(n) > uint32_t(pageNumber)) {
        const int32_t following = (pageNumber == 0 ? 1 : pageNumber) + 1;
        int32_t followingLast = 0;
        r = LocatePage(file, following, &dest, &followingLast);
        if (r < 1) return r;
    }
    r = InsertPage(file, dest, newStart, size, buffer, t, placement);
    if (r != FLT_SUCCESS) return r;

    bool changed = false;
    r = RemoveSpan(file, oldStart, oldLast + 1, &changed);
    if (r != FLT_SUCCESS) {
        if (changed) t->damaged = true;
        else t->damaged = !UndoInsertion(file, *placement);
        return r;
    }
    placement->inserted = false;
    placement->sizePatched = true;
    t->damaged = true;  // the old page is gone: no way back from here
    return FLT_SUCCESS;
}

// Everything between beginCallback and endCallback: the file, the page, its
// placement and the size patch. An existing container is given back as it
// was on every failure that leaves it possible.
int32_t SaveToFile(SaveRequest *request, PageDescriptor *d, const HostSide &host,
                   uint8_t *bodyBuffer) {
    Target t;
    int32_t result = OpenTarget(request, &t);
    if (result != FLT_SUCCESS) return result;

    // The copy buffer is taken before anything moves, so that a lack of
    // memory cannot strike halfway through a placement.
    uint8_t *copyBuffer = nullptr;
    const bool place = t.multiPage && !(request->flags & FLT_SAVE_NO_PLACEMENT) &&
                       (request->placementFlags & kPlacementMask) != 0;
    if (place) {
        copyBuffer = static_cast<uint8_t *>(HostAlloc(kMovePiece));
        if (copyBuffer == nullptr) result = FLT_ERR_NO_WORK_BUFFER;
    }
    if (result == FLT_SUCCESS) result = WritePage(request, t.file, d, host, bodyBuffer);

    Placement placement;
    if (result == FLT_SUCCESS && place) result = PlacePage(request, &t, copyBuffer, &placement);
    if (result == FLT_SUCCESS && t.multiPage && !placement.sizePatched) {
        result = PatchCatSize(t.file);
        if (result != FLT_SUCCESS && !t.damaged) t.damaged = !UndoInsertion(t.file, placement);
    }
    if (result != FLT_SUCCESS) Restore(t);
    if (copyBuffer != nullptr) HostFree(copyBuffer);
    HostClose(t.file);
    return result;
}

bool SavableBitmapDepth(int32_t bits) { return (bits >= 1 && bits <= 8) || bits == 24; }

}  // namespace

extern "C" FLT_EXPORT int32_t FLTAPI fltSave(SaveRequest *request) {
    HostBitmap *bitmap = request->bitmap;
    if (!SavableBitmapDepth(bitmap->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
    // The page gets one plane per bit; more than 32 has no meaning in a row
    // of packed pixels.
    if (request->bitsPerPixel < 1 || request->bitsPerPixel > 32) return FLT_ERR_BITS_PER_PIXEL;
    if (uint32_t(bitmap->width) > 65535u || uint32_t(bitmap->height) > 65535u)
        return FLT_ERR_RANGE;

    PageDescriptor d{};
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    if (request->beginCallback == nullptr || request->getRowCallback == nullptr ||
        request->endCallback == nullptr)
        return FLT_ERR_NOT_SUPPORTED;
    int32_t result = AllocateStateBlock(WriteDispatch, OP_GET_WRITE_STATE_SIZE, &d);
    if (result != FLT_SUCCESS) return result;

    OpArgs setupArgs{};
    setupArgs.descriptor = &d;
    setupArgs.data = request;
    result = WriteDispatch(OP_SETUP_WRITE, 0, &setupArgs);
    uint8_t *bodyBuffer = nullptr;
    if (result == FLT_SUCCESS) {
        d.rowBytes = int32_t(PackedRowBytes(uint32_t(d.width), uint32_t(d.bitsPerPixel)));
        d.imageSize = uint32_t(d.rowBytes) * uint32_t(d.height);
        bodyBuffer = static_cast<uint8_t *>(HostAlloc(d.bodyRowBytes));
        if (bodyBuffer == nullptr) result = FLT_ERR_NO_MEMORY;
    }
    if (result != FLT_SUCCESS) {
        FreeStateBlock(&d);
        return result;
    }

    request->flags |= d.saveFlags;
    const int32_t savedOrder = bitmap->rowOrder;
    if (savedOrder != d.rowOrder) HostSetBitmapOrder(0, bitmap, bitmap->handle, d.rowOrder);

    HostSide host;
    result = request->beginCallback(bitmap, &host.saveContext, d.bitsPerPixel, &request->flags,
                                    &host.rowBuffer, 1, request->callbackParamA,
                                    request->callbackParamB, &host.palette);
    if (result == FLT_SUCCESS) {
        // What the host left out is refused before a file is touched.
        if (d.bitsPerPixel <= 8 && host.palette == nullptr) result = FLT_ERR_FORMAT;
        else if (d.height > 0 && host.rowBuffer == nullptr) result = FLT_ERR_NO_MEMORY;
        else result = SaveToFile(request, &d, host, bodyBuffer);
    }
    request->endCallback(bitmap, &host.saveContext, &request->flags, &host.rowBuffer,
                         &host.palette);

    HostFree(bodyBuffer);
    if (d.rowOrder != savedOrder) HostSetBitmapOrder(0, bitmap, bitmap->handle, savedOrder);
    FreeStateBlock(&d);
    return result;
}
