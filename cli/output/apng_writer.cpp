// apng_writer.cpp - the chunks of an animated PNG, written with zlib.
#include "output/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ilbmcli {
namespace {

constexpr size_t kMaxChunkData = size_t(1) << 20;  // compressed data per IDAT/fdAT chunk

void Put32(std::vector<uint8_t> *b, uint32_t v) {
    b->insert(b->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
void Put16(std::vector<uint8_t> *b, uint32_t v) {
    b->insert(b->end(), {uint8_t(v >> 8), uint8_t(v)});
}

bool WriteBytes(OutputStream *out, const void *data, size_t n) {
    if (n == 0 || std::fwrite(data, 1, n, out->file) == n) return true;
    out->error = errno;
    SetWriteFailure(out);
    return false;
}

// One chunk: length, type, data, and the CRC of type and data.
bool WriteChunk(OutputStream *out, const char *type, const uint8_t *data, size_t n) {
    std::vector<uint8_t> head;
    Put32(&head, uint32_t(n));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    if (n) crc = crc32(crc, data, uInt(n));
    std::vector<uint8_t> tail;
    Put32(&tail, uint32_t(crc));
    return WriteBytes(out, head.data(), head.size()) && WriteBytes(out, data, n) &&
           WriteBytes(out, tail.data(), tail.size());
}

bool WriteChunk(OutputStream *out, const char *type, const std::vector<uint8_t> &data) {
    return WriteChunk(out, type, data.data(), data.size());
}

// The zlib stream of a rectangle's rows, each led by filter type 0.
bool Compress(const uint8_t *pixels, size_t stride, int32_t x, int32_t y, int32_t w, int32_t h,
              int32_t channels, std::vector<uint8_t> *out, OutputStream *stream) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        stream->failure = "zlib could not start compressing";
        return false;
    }
    const size_t rowBytes = size_t(w) * size_t(channels);
    std::vector<uint8_t> row(rowBytes + 1);
    std::vector<uint8_t> buffer(size_t(1) << 16);
    out->clear();
    bool ok = true;
    for (int32_t r = 0; r <= h && ok; ++r) {
        const bool last = r == h;
        if (!last) {
            row[0] = 0;
            std::memcpy(row.data() + 1,
                        pixels + size_t(y + r) * stride + size_t(x) * size_t(channels), rowBytes);
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        } else {
            z.next_in = nullptr;
            z.avail_in = 0;
        }
        int status;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out->insert(out->end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    if (!ok) stream->failure = "zlib could not compress a frame";
    return ok;
}

}  // namespace

bool BeginApng(ApngWriter *writer, FILE *file, const ApngPicture &picture) {
    writer->stream.file = file;
    writer->picture = picture;
    OutputStream *out = &writer->stream;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!WriteBytes(out, kSignature, sizeof kSignature)) return false;
    std::vector<uint8_t> ihdr;
    Put32(&ihdr, uint32_t(picture.width));
    Put32(&ihdr, uint32_t(picture.height));
    const uint8_t colourType = picture.channels == 1 ? 3 : picture.channels == 3 ? 2 : 6;
    ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
    std::vector<uint8_t> actl;
    Put32(&actl, uint32_t(picture.frames));
    Put32(&actl, uint32_t(picture.plays));
    if (!WriteChunk(out, "IHDR", ihdr) || !WriteChunk(out, "acTL", actl)) return false;
    if (picture.channels == 1) {
        const size_t count = std::min<size_t>(256, picture.paletteRgba.size() / 4);
        std::vector<uint8_t> plte, trns;
        size_t lastSeeThrough = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t *c = &picture.paletteRgba[4 * i];
            plte.insert(plte.end(), c, c + 3);
            trns.push_back(c[3]);
            if (c[3] != 255) lastSeeThrough = i + 1;
        }
        trns.resize(lastSeeThrough);
        if (!WriteChunk(out, "PLTE", plte)) return false;
        if (!trns.empty() && !WriteChunk(out, "tRNS", trns)) return false;
    }
    return true;
}

bool WriteApngFrame(ApngWriter *writer, const uint8_t *pixels, uint16_t delayNum,
                    uint16_t delayDen) {
    const ApngPicture &p = writer->picture;
    OutputStream *out = &writer->stream;
    const size_t stride = size_t(p.width) * size_t(p.channels);
    const size_t bytes = stride * size_t(p.height);
    // The rectangle that differs from the frame before (all of the first).
    int32_t x0 = 0, y0 = 0, x1 = p.width, y1 = p.height;
    if (writer->framesWritten > 0) {
        x0 = p.width;
        y0 = p.height;
        x1 = y1 = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            const uint8_t *a = pixels + size_t(y) * stride;
            const uint8_t *b = writer->previous.data() + size_t(y) * stride;
            if (std::memcmp(a, b, stride) == 0) continue;
            y0 = std::min(y0, y);
            y1 = y + 1;
            int32_t first = 0, last = p.width - 1;
            while (std::memcmp(a + size_t(first) * size_t(p.channels),
                               b + size_t(first) * size_t(p.channels), size_t(p.channels)) == 0)
                ++first;
            while (std::memcmp(a + size_t(last) * size_t(p.channels),
                               b + size_t(last) * size_t(p.channels), size_t(p.channels)) == 0)
                --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last + 1);
        }
        if (y1 == 0) {  // nothing changed: a frame still needs a pixel
            x0 = y0 = 0;
            x1 = y1 = 1;
        }
    }
    std::vector<uint8_t> fctl;
    Put32(&fctl, writer->sequence++);
    Put32(&fctl, uint32_t(x1 - x0));
    Put32(&fctl, uint32_t(y1 - y0));
    Put32(&fctl, uint32_t(x0));
    Put32(&fctl, uint32_t(y0));
    Put16(&fctl, delayNum);
    Put16(&fctl, delayDen);
    fctl.push_back(0);  // dispose: leave it
    fctl.push_back(0);  // blend: replace
    if (!WriteChunk(out, "fcTL", fctl)) return false;

    std::vector<uint8_t> data;
    if (!Compress(pixels, stride, x0, y0, x1 - x0, y1 - y0, p.channels, &data, out)) return false;
    for (size_t at = 0; at < data.size() || (at == 0 && data.empty()); at += kMaxChunkData) {
        const size_t n = std::min(kMaxChunkData, data.size() - at);
        if (writer->framesWritten == 0) {
            if (!WriteChunk(out, "IDAT", data.data() + at, n)) return false;
        } else {
            std::vector<uint8_t> fdat;
            Put32(&fdat, writer->sequence++);
            fdat.insert(fdat.end(), data.begin() + long(at), data.begin() + long(at + n));
            if (!WriteChunk(out, "fdAT", fdat)) return false;
        }
        if (data.empty()) break;
    }
    writer->previous.assign(pixels, pixels + bytes);
    ++writer->framesWritten;
    return true;
}

bool FinishApng(ApngWriter *writer) {
    if (writer->framesWritten != writer->picture.frames) {
        writer->stream.failure = "the animation lacks frames it announced";
        return false;
    }
    if (!WriteChunk(&writer->stream, "IEND", nullptr, 0)) return false;
    if (std::fflush(writer->stream.file) != 0) {
        writer->stream.error = errno;
        SetWriteFailure(&writer->stream);
        return false;
    }
    return true;
}

}  // namespace ilbmcli
