// picture_pieces.cpp - the page model and the decoder on the format pieces.
#include "picture_pieces.h"

namespace picture {

int32_t ApplyCycling(int, PageModel *, int32_t, IlbmColour *, int32_t) { return FLT_SUCCESS; }

int32_t LinePalettes(int, PageModel *) { return FLT_SUCCESS; }

bool VerticalSupported() { return false; }
bool RgbnSupported(const PageModel &) { return false; }
int32_t DeepHeader(int, PageModel *) { return FLT_ERR_NOT_SUPPORTED; }
int32_t DeepLayout(PageModel *) { return FLT_ERR_NOT_SUPPORTED; }

int32_t OpenLinePalettes(int, const PageModel &, std::unique_ptr<LinePaletteRows> *) {
    return FLT_ERR_NOT_SUPPORTED;
}

int32_t OpenPieceRows(int, const PageModel &, std::unique_ptr<PieceRows> *) {
    return FLT_ERR_NOT_SUPPORTED;
}

}  // namespace picture
