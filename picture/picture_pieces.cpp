// picture_pieces.cpp - the page model and the decoder on the format pieces.
#include "picture_pieces.h"

#include <cstring>

namespace picture {

void ShowRegisters(const PageModel &m, const IlbmColour *registers, IlbmColour *palette) {
    std::memcpy(palette, registers, sizeof(IlbmColour) * 256);
    if (m.halfBrite) {
        for (int32_t i = 0; i < 32; ++i)
            palette[32 + i] = IlbmColour{uint8_t(registers[i].red >> 1),
                                         uint8_t(registers[i].green >> 1),
                                         uint8_t(registers[i].blue >> 1), 255};
    }
    if (m.transparentShown && m.info.transparentColour >= 0 && m.info.transparentColour < 256)
        palette[m.info.transparentColour].alpha = 0;
}

int32_t ApplyCycling(int, PageModel *, int32_t, IlbmColour *, int32_t) { return FLT_SUCCESS; }
int32_t FindLinePalettes(int, PageModel *) { return FLT_SUCCESS; }
bool VerticalSupported() { return false; }
bool RgbnSupported(const PageModel &) { return false; }
int32_t DeepHeader(int, PageModel *) { return FLT_ERR_NOT_SUPPORTED; }
int32_t OpenLinePalettes(int, const PageModel &, std::unique_ptr<LinePaletteRows> *) {
    return FLT_ERR_NOT_SUPPORTED;
}
int32_t OpenPieceRows(int, const PageModel &, std::unique_ptr<PieceRows> *) {
    return FLT_ERR_NOT_SUPPORTED;
}

}  // namespace picture
