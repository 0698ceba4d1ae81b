// The container header: written empty for a new container, its size patched
// after an edit.
#include "container/container.h"
#include "container/pieces.h"
#include "ilbm/format/format.h"

int32_t WriteEmptyCat(HostFile file) {
    uint8_t header[12];
    BuildEmptyCat(header, 0);

    const int32_t here = HostSeek(file, 0, HOST_SEEK_CUR);
    if (here < 0) return FLT_ERR_SEEK;
    const int32_t written = WriteAt(file, 0, header, sizeof header);
    if (written != FLT_SUCCESS) return written;
    const int32_t back = here != 0 ? HostSeek(file, here, HOST_SEEK_SET)
                                   : HostSeek(file, 0, HOST_SEEK_END);
    return back < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
}

int32_t PatchCatSize(HostFile file) {
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 0) return FLT_ERR_SEEK;
    uint32_t size = uint32_t(length) - 8;
    if (size & 1u) {
        const uint8_t pad = 0;
        if (HostWrite(file, &pad, 1) != 1) return FLT_ERR_WRITE;
        ++size;
    }
    return WriteCatSize(file, size);
}
