// corpus_manifest.h - what the information query must say about each file of
// the real-world corpus, and the golden checksum of its decoded pixels.
//
// The checksum is the 64-bit FNV-1a of the decoded image's RGB samples, 8 bits
// each, row by row from the top, with no row padding: the same bytes as the
// raster of a P6 PPM of maxval 255. The values were taken from netpbm's
// ilbmtoppm (Netpbm 11.1.0), which every accepted file must match pixel for
// pixel; they let the corpus run where netpbm is not installed.
//
// Files that must be refused carry their result code and no image values:
//   stone_circle.lbm  a FORM of type "PBM ", not "ILBM"
// porsche930.iff carries 92 bytes of transfer padding (^Z) after its outer
// chunk: the module refuses it (-9, its outer size 138396 is not the file
// length - 8), and the command reads the picture in front of the padding.
#pragma once

#include <cstdint>
#include <ostream>

namespace peer {

struct CorpusEntry {
    const char *file;
    long long bytes;        // the file's length, to catch a swapped or truncated copy
    int result;             // 1 when the file is read, else the refusal's code
    int width;
    int height;
    int bitsPerPixel;
    int colourKind;
    unsigned imageSize;
    const char *compressionName;
    uint64_t pixelChecksum;
};

// The file's name, as a test shows its parameter.
inline void PrintTo(const CorpusEntry &entry, std::ostream *os) { *os << entry.file; }

inline constexpr CorpusEntry kCorpus[] = {
    {"amiga_lagoon.iff", 484242, 1, 896, 860, 8, 0, 770560, "Run Length", 0xee677125ed3ad410ull},
    {"clipper.iff", 55746, 1, 320, 400, 6, 0, 96000, "Run Length", 0x7cb8fc942f92edbdull},
    {"enterprise.iff", 33710, 1, 640, 512, 4, 0, 163840, "Run Length", 0xba2f41bad56468e5ull},
    {"fashion.iff", 62660, 1, 320, 256, 24, 0, 245760, "Run Length + HAM6 ", 0x3ee9b8668f80c335ull},
    {"glass.iff", 96562, 1, 320, 400, 24, 0, 384000, "Run Length + HAM6 ", 0xfad728efb0bc2a15ull},
    {"ilbm8lores.iff", 5114, 1, 320, 200, 3, 0, 24000, "Run Length", 0x8066a966b9b2bf65ull},
    {"king_tut.iff", 25728, 1, 320, 200, 5, 0, 40000, "Run Length", 0x3452f20f20967045ull},
    {"next_gen.iff", 48064, 1, 320, 400, 5, 0, 80000, "Run Length", 0x5ef89ee0444bc345ull},
    {"porsche930.iff", 138496, 1, 384, 480, 24, 0, 552960, "HAM6 ", 0x3694731ac34f1dcaull},
    {"ref.iff", 87554, 1, 320, 256, 24, 1, 245760, "Run Length", 0xb194c3147bed1c85ull},
    {"room.iff", 93578, 1, 320, 400, 24, 0, 384000, "Run Length + HAM6 ", 0x4abcc0b30cda6025ull},
    {"rt32.iff", 51364, 1, 320, 256, 5, 0, 51200, "No Compression", 0x5f3b7285192723f5ull},
    {"rt64.iff", 61700, 1, 320, 256, 6, 0, 61440, "No Compression", 0xba3e02a79ace3d05ull},
    {"spock.iff", 69114, 1, 640, 400, 4, 0, 128000, "Run Length", 0x6b41ecbde35c4215ull},
    {"starflight.iff", 25454, 1, 320, 200, 5, 0, 40000, "Run Length", 0x9c8042e0a63cf935ull},
    {"stone_circle.lbm", 247834, -9, 0, 0, 0, 0, 0, "", 0},
    {"tng.iff", 81590, 1, 320, 256, 24, 0, 245760, "Run Length + HAM8 ", 0x53c00a91927e0495ull},
    {"tos.iff", 80722, 1, 320, 256, 24, 0, 245760, "Run Length + HAM8 ", 0xcc45ff18ae24f87aull},
    {"worldmap.iff", 18638, 1, 320, 200, 5, 0, 40000, "Run Length", 0x0a34cc2f26378885ull},
};

}  // namespace peer
