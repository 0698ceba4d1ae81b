// The page header of a written page: setup from the request, the FORM start
// with BMHD, the colour map, the BODY header, and the sizes that only the end
// of the page settles.
//
// A page is written at the current file position:
//
//   +0   FORM <size>  ILBM               size patched by EndWriteRows
//   +12  BMHD 20      <BitMapHeader>
//   +40  CMAP 3*2^n   red green blue ... only for 1 to 8 planes
//   +k   BODY <size>  rows [pad]         size patched by EndWriteRows
//
// Every write and seek is checked: a short or failed write gives
// FLT_ERR_WRITE, a failed seek FLT_ERR_SEEK.
#include <cstring>

#include "ilbm/write/ilbm_write.h"

namespace {

WriteState *StateOf(const PageDescriptor *descriptor) {
    return static_cast<WriteState *>(descriptor->state);
}

int32_t WriteAll(HostFile file, const void *bytes, int32_t count) {
    return HostWrite(file, bytes, count) == count ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// A 4-character identifier as it is stored: most significant byte first.
int32_t WriteId(HostFile file, uint32_t id) {
    uint8_t bytes[4];
    PutBigEndian32(bytes, id);
    return WriteAll(file, bytes, 4);
}

// Moves over a size field that is filled in later.
int32_t SkipSizeField(HostFile file) {
    return HostSeek(file, 4, HOST_SEEK_CUR) < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
}

int32_t PatchSize(HostFile file, int32_t at, uint32_t size) {
    if (HostSeek(file, at, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    uint8_t bytes[4];
    PutBigEndian32(bytes, size);
    return WriteAll(file, bytes, 4);
}

constexpr uint8_t kZero = 0;

}  // namespace

int32_t SetupWrite(const SaveRequest *request, PageDescriptor *descriptor) {
    const int32_t bits = request->bitsPerPixel;
    if (!WritablePlaneCount(bits)) return FLT_ERR_BITS_PER_PIXEL;

    const HostBitmap *bitmap = request->bitmap;
    descriptor->colourKind = bitmap->bitsPerPixel == 24 ? FLT_COLOUR_DIRECT : FLT_COLOUR_MAPPED;
    descriptor->width = bitmap->width;
    descriptor->height = bitmap->height;
    descriptor->formatId = request->formatId;
    descriptor->saveFlags = request->flags | (bits == 24 ? uint32_t(FLT_SAVE_24_BITS) : 0u);
    descriptor->bitsPerPixel = bits;
    descriptor->bytesPerPlaneRow = PlaneRowBytes(descriptor->width);
    descriptor->rowOrder = 1;
    descriptor->bodyRowBytes = bits * descriptor->bytesPerPlaneRow;
    return FLT_SUCCESS;
}

// The shape of a host bitmap's pixel: square.
constexpr int32_t kBitmapPixelWidth = 1;
constexpr int32_t kBitmapPixelHeight = 1;

// Euclid's algorithm by recursion on the two references: for a, b >= 0 both
// end up divided by their greatest common divisor; 0 : b becomes 0 : 1, and
// a : 0, 1 : b and a : 1 stay as they are.
void ReduceRatio(int32_t &a, int32_t &b) {
    if (a == 1 || b == 1 || b == 0) return;
    const int32_t q = a / b;
    const int32_t r = a % b;
    if (r == 0) {
        a = q;
        b = 1;
    } else if (q == 0) {
        ReduceRatio(b, a);
    } else {
        int32_t t = r;
        ReduceRatio(t, b);
        a = b * q + t;
    }
}

int32_t WriteHeader(HostFile file, PageDescriptor *descriptor) {
    WriteState *state = StateOf(descriptor);
    state->formOffset = HostSeek(file, 0, HOST_SEEK_CUR);
    if (state->formOffset < 0) return FLT_ERR_SEEK;

    const uint32_t width = uint32_t(descriptor->width) & 0xFFFFu;
    const uint32_t height = uint32_t(descriptor->height) & 0xFFFFu;
    const bool compressed = descriptor->formatId == FLT_FORMAT_ILBM ||
                            descriptor->formatId == FLT_FORMAT_ILBM_MULTI;
    // xAspect : yAspect is the shape of one pixel, as every reader takes it.
    // A host bitmap's pixels are square, so the page says 1 : 1 whatever its
    // size (its own width : height would show a 321 x 200 page squashed).
    int32_t a = kBitmapPixelWidth;
    int32_t b = kBitmapPixelHeight;
    ReduceRatio(a, b);

    // ILBM, then the BMHD chunk: one block of 32 bytes behind the FORM size.
    uint8_t block[32] = {};
    PutBigEndian32(block, ID_ILBM);
    PutBigEndian32(block + 4, ID_BMHD);
    PutBigEndian32(block + 8, sizeof(BitMapHeader));
    BitMapHeader header{};
    PutBigEndian16(header.w, width);
    PutBigEndian16(header.h, height);
    header.nPlanes = uint8_t(descriptor->bitsPerPixel);
    header.masking = MASK_NONE;
    header.compression = compressed ? 1 : 0;
    header.xAspect = uint8_t(a);
    header.yAspect = uint8_t(b);
    PutBigEndian16(header.pageWidth, width);
    PutBigEndian16(header.pageHeight, height);
    std::memcpy(block + 12, &header, sizeof header);

    int32_t result = WriteId(file, ID_FORM);
    if (result == FLT_SUCCESS) result = SkipSizeField(file);
    if (result == FLT_SUCCESS) result = WriteAll(file, block, sizeof block);
    return result;
}

int32_t WritePalette(HostFile file, PageDescriptor *descriptor, const void *paletteBlock) {
    const int32_t bits = descriptor->bitsPerPixel;
    if (bits > 8) return FLT_SUCCESS;  // direct colour: no CMAP

    const int32_t count = 1 << bits;
    const int32_t size = 3 * count;  // 6 to 768: always even, never padded
    uint8_t chunk[8 + 3 * 256];
    PutBigEndian32(chunk, ID_CMAP);
    PutBigEndian32(chunk + 4, uint32_t(size));
    const auto *entries =
        static_cast<const uint8_t *>(paletteBlock) + FLT_PALETTE_BLOCK_ENTRIES;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *entry = entries + 4 * i;  // blue, green, red, 0
        chunk[8 + 3 * i] = entry[2];
        chunk[9 + 3 * i] = entry[1];
        chunk[10 + 3 * i] = entry[0];
    }
    return WriteAll(file, chunk, 8 + size);
}

int32_t BeginWriteRows(HostFile file, PageDescriptor *descriptor) {
    WriteState *state = StateOf(descriptor);
    int32_t result = WriteId(file, ID_BODY);
    if (result == FLT_SUCCESS) result = SkipSizeField(file);
    if (result != FLT_SUCCESS) return result;
    state->bodyOffset = HostSeek(file, 0, HOST_SEEK_CUR);
    return state->bodyOffset < 0 ? FLT_ERR_SEEK : FLT_SUCCESS;
}

int32_t EndWriteRows(HostFile file, PageDescriptor *descriptor) {
    const WriteState *state = StateOf(descriptor);
    const int32_t end = HostSeek(file, 0, HOST_SEEK_CUR);
    if (end < 0) return FLT_ERR_SEEK;

    // The sizes count the pad bytes, so both stay even.
    int32_t bodySize = end - state->bodyOffset;
    int32_t pageEnd = end;
    if (bodySize & 1) {
        if (WriteAll(file, &kZero, 1) != FLT_SUCCESS) return FLT_ERR_WRITE;
        ++bodySize;
        ++pageEnd;
    }
    int32_t formSize = pageEnd - state->formOffset - 8;
    if (formSize & 1) {
        if (WriteAll(file, &kZero, 1) != FLT_SUCCESS) return FLT_ERR_WRITE;
        ++formSize;
    }

    int32_t result = PatchSize(file, state->bodyOffset - 4, uint32_t(bodySize));
    if (result == FLT_SUCCESS) result = PatchSize(file, state->formOffset + 4, uint32_t(formSize));
    return result;
}
