// picture_ids.h - the chunk identifiers of the picture kinds beyond the
// module's (format.h has FORM, CAT, LIST, ILBM, BMHD, CMAP, CAMG and BODY).
#pragma once

#include "ilbm/format/format.h"

namespace picture {

constexpr uint32_t ID_PROP = ChunkId('P', 'R', 'O', 'P');
// Form types
constexpr uint32_t ID_PBM = ChunkId('P', 'B', 'M', ' ');
constexpr uint32_t ID_ACBM = ChunkId('A', 'C', 'B', 'M');
constexpr uint32_t ID_RGB8 = ChunkId('R', 'G', 'B', '8');
constexpr uint32_t ID_RGBN = ChunkId('R', 'G', 'B', 'N');
constexpr uint32_t ID_DEEP = ChunkId('D', 'E', 'E', 'P');
// Pixel data of ACBM and DEEP, and DEEP's headers
constexpr uint32_t ID_ABIT = ChunkId('A', 'B', 'I', 'T');
constexpr uint32_t ID_DGBL = ChunkId('D', 'G', 'B', 'L');
constexpr uint32_t ID_DPEL = ChunkId('D', 'P', 'E', 'L');
constexpr uint32_t ID_DLOC = ChunkId('D', 'L', 'O', 'C');
constexpr uint32_t ID_DBOD = ChunkId('D', 'B', 'O', 'D');
constexpr uint32_t ID_TVDC = ChunkId('T', 'V', 'D', 'C');
// Palettes
constexpr uint32_t ID_CMYK = ChunkId('C', 'M', 'Y', 'K');
constexpr uint32_t ID_SHAM = ChunkId('S', 'H', 'A', 'M');
constexpr uint32_t ID_PCHG = ChunkId('P', 'C', 'H', 'G');
constexpr uint32_t ID_CTBL = ChunkId('C', 'T', 'B', 'L');
constexpr uint32_t ID_BEAM = ChunkId('B', 'E', 'A', 'M');
// Colour cycling
constexpr uint32_t ID_CRNG = ChunkId('C', 'R', 'N', 'G');
constexpr uint32_t ID_CCRT = ChunkId('C', 'C', 'R', 'T');
constexpr uint32_t ID_DRNG = ChunkId('D', 'R', 'N', 'G');
// Vertical columns of BMHD compression 2
constexpr uint32_t ID_VDAT = ChunkId('V', 'D', 'A', 'T');

}  // namespace picture
