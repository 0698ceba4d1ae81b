// fltLoad: decodes one page into a host bitmap, handing every row to the
// host's callback, top row first.
#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"

namespace {

// A page's rows must come from its planes. Without planes there is nothing
// to read, yet every row would be delivered, bitsPerPixel wide; a HAM page
// (24 bits per pixel whatever its planes) needs its two control bits and at
// least one data bit.
bool HasPixelPlanes(const PageDescriptor &d) {
    const auto *state = static_cast<const ReadState *>(d.state);
    const int32_t planes = state->bitMapHeader.nPlanes;
    return d.bitsPerPixel != 0 && (!state->isHam || planes >= 3);
}

// The steps of a load once the file is open. Fills the buffers it allocates
// into *buffers and says in *paletteRead whether the palette operation
// succeeded, so that the caller releases exactly what was taken.
int32_t LoadPage(const LoadRequest *request, HostFile file, PageDescriptor *d,
                 RowBuffers *buffers, bool *paletteRead) {
    d->pageNumber = FirstGuessPage(uint32_t(request->pageNumber));
    if (ReadDispatch(OP_READ_HEADER, file, d) != FLT_SUCCESS) return FLT_ERR_FORMAT;
    if (!HasPixelPlanes(*d)) return FLT_ERR_FORMAT;
    d->rowBytes = int32_t(PackedRowBytes(uint32_t(d->width), uint32_t(d->bitsPerPixel)));
    d->imageSize = uint32_t(d->rowBytes) * uint32_t(d->height);

    OpArgs paletteArgs{};
    paletteArgs.descriptor = d;
    if (ReadDispatch(OP_READ_PALETTE, file, &paletteArgs) != FLT_SUCCESS) return FLT_ERR_FORMAT;
    *paletteRead = true;

    auto *state = static_cast<ReadState *>(d->state);
    HostBitmap *bitmap = request->bitmap;
    int32_t result = HostSetBitmapPalette(bitmap, state->palette, state->paletteCount);
    if (!state->isHam && state->palette != nullptr) {
        HostFreePalette(state->palette);
        state->palette = nullptr;
    }
    // A bitmap that refused its palette would show wrong colours.
    if (result != FLT_SUCCESS) return result;

    buffers->row = static_cast<uint8_t *>(HostAlloc(d->rowBytes));
    if (buffers->row == nullptr) return FLT_ERR_NO_MEMORY;
    buffers->body = static_cast<uint8_t *>(HostAlloc(d->bodyRowBytes));
    if (buffers->body == nullptr) return FLT_ERR_NO_MEMORY;

    OpArgs rowArgs{};
    rowArgs.descriptor = d;
    rowArgs.data = buffers;
    if (ReadDispatch(OP_BEGIN_READ_ROWS, file, &rowArgs) != FLT_SUCCESS) return FLT_ERR_FORMAT;
    if (HostSeek(file, int32_t(d->bodyOffset), HOST_SEEK_SET) < 0) return FLT_ERR_FORMAT;
    bitmap->colourKind = d->colourKind;
    bitmap->rowOrder = d->rowOrder;

    for (int32_t row = 0; row < d->height; ++row) {
        rowArgs.row = row + 1;
        if (ReadRow(file, d, buffers->row, buffers->body, row + 1) != FLT_SUCCESS)
            return FLT_ERR_FORMAT;
        uint32_t flags = FLT_ROW_ALWAYS;
        if (row == 0) flags |= FLT_ROW_FIRST;
        if (row == d->height - 1) flags |= FLT_ROW_LAST;
        result = request->rowCallback(request->callbackInfo, bitmap, buffers->row, flags, row, 1,
                                      request->userData);
        if (result != FLT_SUCCESS) return result;
    }
    return result;
}

}  // namespace

extern "C" FLT_EXPORT int32_t FLTAPI fltLoad(LoadRequest *request) {
    PageDescriptor d{};
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    if (request->rowCallback == nullptr) return FLT_ERR_NOT_SUPPORTED;

    int32_t result = AllocateStateBlock(ReadDispatch, OP_GET_READ_STATE_SIZE, &d);
    if (result != FLT_SUCCESS) return result;
    ReadDispatch(OP_INIT, 0, &d);

    const HostFile file = HostOpen(request->fileName, HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) {
        ReadDispatch(OP_CLEANUP, 0, &d);
        FreeStateBlock(&d);
        return FLT_ERR_OPEN_READ;
    }

    RowBuffers buffers{};
    bool paletteRead = false;
    result = LoadPage(request, file, &d, &buffers, &paletteRead);

    if (paletteRead) {
        OpArgs endArgs{};
        endArgs.descriptor = &d;
        endArgs.data = &buffers;
        ReadDispatch(OP_END_READ_ROWS, file, &endArgs);
    }
    if (buffers.body != nullptr) HostFree(buffers.body);
    if (buffers.row != nullptr) HostFree(buffers.row);
    ReadDispatch(OP_CLEANUP, file, &d);
    HostClose(file);
    FreeStateBlock(&d);
    return result;
}
