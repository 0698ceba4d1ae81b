// peek_size.cpp - the size of a picture whose first bytes only may have
// arrived, from its bitmap header (the inspect library reads what is there).
#include "ilbm_host.h"
#include "ilbm_inspect.h"

extern "C" {

int32_t IlbmHostPeekSize(int fd, int32_t *width, int32_t *height) {
    IlbmLayout layout;
    if (IlbmInspectLayout(fd, &layout) != FLT_SUCCESS)
        return layout.fileLength < 12 ? FLT_ERR_NO_DATA : FLT_ERR_FORMAT;
    IlbmPageFacts facts;
    if (IlbmInspectPage(fd, 1, &facts) != FLT_SUCCESS || !facts.hasBitmapHeader)
        return FLT_ERR_NO_DATA;
    *width = facts.width;
    *height = facts.height;
    return FLT_SUCCESS;
}

}  // extern "C"
