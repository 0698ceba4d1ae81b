// The command at the limits of what files may claim: a page whose decoded
// size does not fit 32 bits, and a small PNG that declares a huge picture.
#include <zlib.h>

#include <string>

#include "cli_test.h"

namespace {

using clitest::CliTest;
using ilbmtest::Bytes;

// The largest page reading takes: 64000 x 64000 pixels of 24 planes, 12 GB
// decoded. Describing it reads no pixels, so a BODY of a few bytes will do.
TEST_F(CliTest, InfoGivesTheTrueSizeOfTheLargestPage) {
    const Bytes page = ilbmtest::Form(
        "ILBM", {ilbmtest::Chunk("BMHD", ilbmtest::BmhdData(64000, 64000, 24, 0, 1)),
                 ilbmtest::Chunk("BODY", Bytes(4, 0))});
    const std::string file = dir_.Put("large.iff", page);
    const auto words = clitest::RunIlbm({"info", file});
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find("image size:   12288000000 bytes decoded"), std::string::npos)
        << words.out;
    const auto json = clitest::RunIlbm({"info", file, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"imageSize\":12288000000,"), std::string::npos) << json.out;
}

void PutChunk(Bytes &out, const char *type, const Bytes &data) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(data.size() >> shift));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const uLong crc = crc32(0, typed.data(), uInt(typed.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
}

// An interlaced RGB PNG that declares 20000 x 20000 pixels (1.2 GB) and
// holds the compressed data of 200 zero bytes.
Bytes HugeInterlacedPng() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes header = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 1};
    PutChunk(png, "IHDR", header);
    const Bytes zeros(200, 0);
    Bytes packed(compressBound(uLong(zeros.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, zeros.data(), uLong(zeros.size()));
    packed.resize(packedSize);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

TEST_F(CliTest, SmallPngDeclaringAHugePictureIsRefusedWithoutTakingItsSize) {
    const std::string in = dir_.Put("huge.png", HugeInterlacedPng());
    const auto result = clitest::RunIlbm({"encode", in, dir_.File("out.iff")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the PNG picture is damaged"), std::string::npos) << result.err;
    // The picture's rows would take 1.2 GB; the command may take a few rows.
    EXPECT_LT(result.peakKilobytes, 200 * 1024);
    EXPECT_FALSE(testproc::Exists(dir_.File("out.iff")));
}

}  // namespace
