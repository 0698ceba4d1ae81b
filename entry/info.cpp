// fltInfo: describes one page of a file that the host has opened, without
// decoding its pixels.
#include <cstring>

#include "frame/frame.h"
#include "ilbm/format/format.h"

// Reads one page's header through the read operations and copies the result into the host's
// FileInfo. Once the state block is allocated, OP_INIT comes before the header read, and
// OP_CLEANUP and FreeStateBlock follow whether or not that read succeeded. On a failure the
// FileInfo is not written. The file stays open, since the host opened it.
extern "C" FLT_EXPORT int32_t FLTAPI fltInfo(InfoRequest *request) {
    PageDescriptor descriptor{};
    const HostFile file = request->fileHandle;
    HostSeek(file, 0, HOST_SEEK_SET);

    int32_t result = AllocateStateBlock(ReadDispatch, OP_GET_READ_STATE_SIZE, &descriptor);
    if (result != FLT_SUCCESS) return result;
    ReadDispatch(OP_INIT, 0, &descriptor);

    descriptor.pageNumber = FirstGuessPage(request->pageNumber);
    descriptor.pageCount = 1;
    result = ReadDispatch(OP_READ_HEADER, file, &descriptor);
    if (result == FLT_SUCCESS) {
        FileInfo *info = request->fileInfo;
        info->formatId = descriptor.formatId;
        info->width = descriptor.width;
        info->height = descriptor.height;
        info->bitsPerPixel = descriptor.bitsPerPixel;
        info->rowOrder = descriptor.rowOrder;
        info->colourKind = descriptor.colourKind;
        info->pageNumber = descriptor.pageNumber;
        info->pageCount = descriptor.pageCount;
        descriptor.imageSize =
            PackedRowBytes(uint32_t(descriptor.width), uint32_t(descriptor.bitsPerPixel)) *
            uint32_t(descriptor.height);
        info->imageSize = descriptor.imageSize;
        // An empty name leaves the host's field as it was. Otherwise the last byte is forced to
        // zero first, so that strlen stops inside the array even when a name fills it.
        if (descriptor.compressionName[0] != '\0') {
            descriptor.compressionName[sizeof descriptor.compressionName - 1] = '\0';
            std::memcpy(info->compressionName, descriptor.compressionName,
                        std::strlen(descriptor.compressionName) + 1);
        }
    }
    ReadDispatch(OP_CLEANUP, file, &descriptor);
    FreeStateBlock(&descriptor);
    return result;
}
