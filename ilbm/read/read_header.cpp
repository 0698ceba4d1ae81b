// Header reading: the outer chunk, the walk over a container's members and
// the chunks of one page up to its BODY.
#include <cstring>

#include "ilbm/read/ilbm_read.h"

const char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ",
    "No Compression", "HAM6 ", "HAM8 ",
};

namespace {

constexpr int32_t kNameRunLength = 0;
constexpr int32_t kNameNoCompression = 3;

ReadState *StateOf(PageDescriptor *descriptor) {
    return static_cast<ReadState *>(descriptor->state);
}

// Reads an 8-byte chunk header; false unless exactly 8 bytes arrive.
bool ReadChunkHeader(HostFile file, ChunkWords *words) {
    uint8_t bytes[8];
    if (HostRead(file, bytes, 8) != 8) return false;
    *words = DecodeChunkHeader(bytes, 8);
    return true;
}

}  // namespace

int32_t NextCatMember(HostFile file, int64_t *skip) {
    uint8_t bytes[12];
    int32_t n = HostRead(file, bytes, 12);
    if (n == 0) return MEMBER_END;
    // A whole chunk header with fewer than 4 data bytes behind it is a tiny
    // last member, not a damaged one.
    if (n < 8) return FLT_ERR_READ;
    ChunkWords words = DecodeChunkHeader(bytes, n);
    // The bytes after the size that were read already are not skipped again;
    // for a member of fewer than 4 data bytes this moves back into them.
    *skip = 8 + PaddedSize(words.size) - n;
    if (n < 12 && words.id == ID_FORM) return MEMBER_OTHER_FORM;  // no room for a type
    if (words.id != ID_FORM) return MEMBER_OTHER_CHUNK;
    return words.type == ID_ILBM ? MEMBER_ILBM : MEMBER_OTHER_FORM;
}

int32_t ParseIlbmForm(HostFile file, PageDescriptor *descriptor) {
    ReadState *state = StateOf(descriptor);
    state->isHam = 0;
    state->reservedOffset = 0;
    state->cmapOffset = 0;
    state->bodyOffset = 0;

    // Chunks ahead of the bitmap header are skipped, whatever they are.
    ChunkWords chunk;
    for (;;) {
        if (!ReadChunkHeader(file, &chunk)) return FLT_ERR_READ;
        if (chunk.id == ID_BMHD) break;
        if (SkipBytes(file, PaddedSize(chunk.size)) < 0) return FLT_ERR_READ;
    }
    if (HostRead(file, &state->bitMapHeader, 20) != 20) return FLT_ERR_READ;
    const BitMapHeader &bmhd = state->bitMapHeader;
    uint32_t width = GetBigEndian16(bmhd.w);
    uint32_t height = GetBigEndian16(bmhd.h);
    if (width > MAX_READ_DIMENSION || height > MAX_READ_DIMENSION) return FLT_ERR_RANGE;

    // From here to the BODY: colour map and display mode; a later one
    // replaces an earlier one.
    for (;;) {
        if (!ReadChunkHeader(file, &chunk)) return FLT_ERR_FORMAT;  // no BODY
        int64_t size = PaddedSize(chunk.size);
        int32_t here = HostSeek(file, 0, HOST_SEEK_CUR);
        if (here < 0) return FLT_ERR_READ;
        if (chunk.id == ID_BODY || chunk.id == ID_BODY_LOWER) {
            state->bodyOffset = uint32_t(here);
            state->bodySize = int32_t(size > INT32_MAX ? INT32_MAX : size);
            break;
        }
        if (chunk.id == ID_CMAP || chunk.id == ID_CMAP_LOWER) {
            state->cmapOffset = uint32_t(here);
            state->cmapSize = int32_t(size > INT32_MAX ? INT32_MAX : size);
        } else if (chunk.id == ID_CAMG || chunk.id == ID_CAMG_LOWER) {
            // Like every other header read, it must bring all its bytes: a
            // short read would move the walk off the chunk boundaries.
            uint8_t mode[4] = {};
            if (HostRead(file, mode, 4) != 4) return FLT_ERR_READ;
            state->isHam = (GetBigEndian32(mode) & CAMG_HAM) ? 1 : 0;
            size = 0;  // its 4 data bytes are consumed
        }
        if (SkipBytes(file, size) < 0) return FLT_ERR_FORMAT;
    }

    const int32_t planes = bmhd.nPlanes;
    if (planes == 16) return FLT_ERR_NOT_SUPPORTED;
    if (state->cmapOffset != 0 && planes > 8) return FLT_ERR_NOT_SUPPORTED;
    if (planes > 8 && state->isHam == 1) return FLT_ERR_FORMAT;

    if (state->cmapOffset == 0 && planes <= 8)
        descriptor->colourKind = FLT_COLOUR_FIXED;
    else if (planes == 24)
        descriptor->colourKind = FLT_COLOUR_DIRECT;
    else
        descriptor->colourKind = FLT_COLOUR_MAPPED;
    descriptor->width = int32_t(width);
    descriptor->height = int32_t(height);
    descriptor->bitsPerPixel = state->isHam ? 24 : planes;
    descriptor->rowOrder = 1;
    descriptor->imageSize = PackedRowBytes(width, uint32_t(descriptor->bitsPerPixel)) * height;
    int32_t name = bmhd.compression != 0 ? kNameRunLength : kNameNoCompression;
    if (state->isHam) name += planes == 6 ? 1 : planes == 8 ? 2 : 0;
    std::memcpy(descriptor->compressionName, kCompressionNames[name], 20);
    descriptor->bytesPerPlaneRow = PlaneRowBytes(int32_t(width));
    descriptor->bodyRowBytes =
        (planes + (bmhd.masking == MASK_HAS_MASK ? 1 : 0)) * descriptor->bytesPerPlaneRow;
    descriptor->bodyOffset = state->bodyOffset;
    return FLT_SUCCESS;
}

int32_t ReadHeader(HostFile file, PageDescriptor *descriptor) {
    HostSeek(file, 0, HOST_SEEK_SET);
    uint8_t bytes[12];
    if (HostRead(file, bytes, 12) != 12) return FLT_ERR_READ;
    ChunkWords outer = DecodeChunkHeader(bytes, 12);
    int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    // The size is checked before the identifier is looked at.
    if (length < 8 || outer.size != uint32_t(length - 8)) return FLT_ERR_FORMAT;
    int64_t size = PaddedSize(outer.size);
    if (HostSeek(file, 12, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;

    if (outer.id == ID_FORM) {
        if (outer.type != ID_ILBM) return FLT_ERR_FORMAT;
        descriptor->pageCount = 1;
        descriptor->pageNumber = 1;  // whatever page was asked for
        descriptor->formatId = FLT_FORMAT_ILBM;
        return ParseIlbmForm(file, descriptor);
    }
    if (outer.id == ID_LIST) return FLT_ERR_NOT_SUPPORTED;
    if (outer.id != ID_CAT) return FLT_ERR_FORMAT;

    // Container walk: count the pages, parse the wanted one on the way.
    descriptor->formatId = FLT_FORMAT_ILBM_MULTI;
    uint32_t count = 0;
    int32_t last = -1;
    for (;;) {
        int64_t skip = 0;
        int32_t member = NextCatMember(file, &skip);
        if (member == FLT_ERR_READ) return FLT_ERR_READ;
        if (member == MEMBER_END) break;
        if (member == MEMBER_ILBM) {
            last = HostSeek(file, 0, HOST_SEEK_CUR);
            if (last < 0) return FLT_ERR_READ;
            ++count;
            if (count == descriptor->pageNumber) {
                int32_t result = ParseIlbmForm(file, descriptor);
                if (result != FLT_SUCCESS) return result;
                if (HostSeek(file, last, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
            }
        }
        int32_t position = SkipBytes(file, skip);
        if (position < 0) return FLT_ERR_READ;
        // The walk stops where the position equals the container's size,
        // not its end (size + 8). Members that run to the end of the file
        // end the walk through NextCatMember finding no header; this test
        // only stops a walk that lands exactly 8 bytes before the end, where
        // nothing but an empty chunk header could follow. Readers have
        // always stopped there, so files ending in such 8 bytes read the
        // same here as elsewhere.
        if (position == size) break;
    }
    descriptor->pageCount = count;
    if (count == 0) return FLT_ERR_NO_PAGES;
    if (ChosenPage(descriptor->pageNumber, count) == descriptor->pageNumber) return FLT_SUCCESS;
    // Beyond the last page (negative numbers included): the last page.
    if (HostSeek(file, last, HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    descriptor->pageNumber = count;
    return ParseIlbmForm(file, descriptor);
}
