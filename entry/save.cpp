// fltSave: encodes a host bitmap as one ILBM page, fetching the rows from the
// host one at a time. The page becomes a new single-page file, a new
// container, or one more page of an existing container: appended, inserted
// before page N, or put in the place of page N.
//
// In a container the page is always written at the end of the file first and
// then moved into place by the container's own code, which refuses a damaged
// container before anything is written and gives an existing container that
// a save fails on back as it went in.
#include "container/container.h"
#include "frame/frame.h"
#include "ilbm/format/format.h"
#include "ilbm/write/ilbm_write.h"

namespace {

// The variables that beginCallback sets up and endCallback gets back.
struct HostSide {
    FltHostValue saveContext = 0;
    uint8_t *rowBuffer = nullptr;
    void *palette = nullptr;
};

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

// Everything between beginCallback and endCallback: the file, the page, its
// placement and the size patch. A container is given back as it was on
// every failure that leaves it possible.
int32_t SaveToFile(SaveRequest *request, PageDescriptor *d, const HostSide &host,
                   uint8_t *bodyBuffer) {
    SaveTarget target;
    int32_t result = OpenSaveTarget(*request, &target);
    if (result != FLT_SUCCESS) return result;
    result = WritePage(request, target.file, d, host, bodyBuffer);
    if (result == FLT_SUCCESS) result = PlaceSavedPage(&target, *request);
    if (result == FLT_SUCCESS) result = PatchSaveTargetSize(&target);
    CloseSaveTarget(&target, result);
    return result;
}

bool SavableBitmapDepth(int32_t bits) { return (bits >= 1 && bits <= 8) || bits == 24; }

}  // namespace

extern "C" FLT_EXPORT int32_t FLTAPI fltSave(SaveRequest *request) {
    HostBitmap *bitmap = request->bitmap;
    if (!SavableBitmapDepth(bitmap->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
    if (!WritablePlaneCount(request->bitsPerPixel)) return FLT_ERR_BITS_PER_PIXEL;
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
