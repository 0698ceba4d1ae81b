// page_model.h - what a page is and how it is shown: the chunks of a page
// (page_scan.h) turned into its kind, its colours and the display rules
// that apply, for the describe call and the row decoder alike.
//
// Display rules, applied after the stored pixels are decoded:
//   extra-half-brite   6 planes, CAMG 0x80, no HAM: colours 32-63 are
//                      colours 0-31 with each component halved
//   HAM                CAMG 0x800 on 1 to 8 planes: below 6 planes the HAM6
//                      rules with the missing planes 0 (HAM5: set and modify
//                      blue only), 7 planes the HAM8 rules with plane 7 0
//   per-line palettes  SHAM, PCHG, CTBL, BEAM replace colours line by line
//   mask plane         masking 1: alpha from the mask plane
//   transparent colour masking 2: alpha 0 for that colour on a brush (a
//                      picture smaller than its page or off its origin)
//   colour cycling     the palette with every active range turned k steps
#pragma once

#include <cstdint>

#include "ilbm/format/kernels.h"
#include "ilbm_picture.h"
#include "page_scan.h"

namespace picture {

// How the stored pixels are laid out.
enum class Storage {
    Interleaved,  // ILBM BODY: plane rows row by row, raw or ByteRun1
    Vertical,     // ILBM BODY of compression 2: VDAT columns per plane
    WholePlanes,  // ACBM ABIT: each plane whole
    Chunky,       // PBM BODY: a byte a pixel, rows even-padded, raw or ByteRun1
    Rgbn,         // RGB8/RGBN BODY
    Deep,         // DEEP DBOD
};

// What the stored pixel values are.
enum class Colours {
    Indexed,  // colour numbers of a palette
    Ham,      // hold-and-modify codes
    Direct,   // red, green, blue (and alpha) samples
};

struct PageModel {
    PageChunks chunks;
    FileShape shape;
    IlbmPictureInfo info;  // as the describe call reports it

    Storage storage = Storage::Interleaved;
    Colours colours = Colours::Indexed;
    int32_t storedPlanes = 0;  // plane rows of colour a row holds
    int32_t planeBytes = 0;    // bytes of one plane row
    bool maskPlane = false;    // a mask plane row follows the colour planes
    int32_t hamRules = 0;      // 6 or 8 for HAM pages
    // HAM6 and HAM8 pages as the module decodes them; the other plane counts
    // as the display showed them, modify codes repeating their data.
    HamModify hamModify = HamModify::KeepLow;
    int32_t sampleBits = 8;    // of a direct colour sample as decoded: 8 or 16
    int32_t naturalBits = 8;   // what the page's colours need: 8 or 16
    bool storedAlpha = false;  // direct colour pages of 32 and 64 planes
    bool byteRun1 = false;
    bool linePalettes = false;

    // What shows: masks and the transparent colour as alpha
    bool maskShown = false;
    bool transparentShown = false;
    bool storedAlphaShown = false;  // the alpha samples of a direct colour page

    // The colour registers: the page's palette turned by the cycling step;
    // registerCount of them are the page's colours (per-line palettes and
    // HAM set codes reach no further).
    IlbmColour registers[256] = {};
    int32_t registerCount = 0;
    bool halfBrite = false;
    // The palette the page's colour numbers name, with the cycling step,
    // extra-half-brite colours and transparent colour applied; 256 entries,
    // those beyond the page's colours black.
    IlbmColour palette[256] = {};
    // The same as the HAM kernel takes it (blue, green, red, 0).
    PaletteEntry hamPalette[256] = {};
    // What the module reads ahead for a ByteRun1 row (ilbm/read), so that
    // rows it cannot expand are rows this library cannot either.
    int32_t readAhead = 0;
};

// Fills *model for options->page of the pages in table: the results of
// IlbmPictureDescribe.
int32_t BuildPageModel(int fd, const PageTable &table, const IlbmPictureOptions &options,
                       PageModel *model);

// Decodes the page row by row into the callback: IlbmPictureDecode.
int32_t DecodePage(int fd, const PageModel &model, const IlbmPictureOptions &options,
                   IlbmRowCallback rowCallback, void *userData, IlbmDecodeReport *report);

}  // namespace picture
