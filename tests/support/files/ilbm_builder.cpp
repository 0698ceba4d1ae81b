// ilbm_builder.cpp - ILBM files from recipes.
#include "files/ilbm_builder.h"

#include <algorithm>
#include <cstddef>

namespace ilbmtest {
namespace {

void PutId(Bytes &out, const std::string &id) {
    for (size_t i = 0; i < 4; ++i) out.push_back(uint8_t(i < id.size() ? id[i] : ' '));
}

void PutBe32(Bytes &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutBe16(Bytes &out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void Append(Bytes &out, const Bytes &part) { out.insert(out.end(), part.begin(), part.end()); }

// One plane row of bit `plane` of the values of row y, or of the mask.
Bytes PlaneRow(const Page &page, int y, int plane, bool maskRow) {
    const int bytesPerPlaneRow = ((page.width + 15) >> 3) & ~1;
    Bytes row(size_t(bytesPerPlaneRow), 0);
    for (int x = 0; x < page.width; ++x) {
        const size_t i = size_t(y) * size_t(page.width) + size_t(x);
        bool bit;
        if (maskRow)
            bit = page.mask.empty() || (i < page.mask.size() && page.mask[i] != 0);
        else
            bit = i < page.pixels.size() && ((page.pixels[i] >> plane) & 1u) != 0;
        if (bit) row[size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    return row;
}

}  // namespace

Bytes Chunk(const std::string &id, const Bytes &data) {
    Bytes out;
    PutId(out, id);
    PutBe32(out, uint32_t(data.size()));
    Append(out, data);
    if (data.size() & 1) out.push_back(0);
    return out;
}

Bytes RawChunk(const std::string &id, uint32_t size, const Bytes &data) {
    Bytes out;
    PutId(out, id);
    PutBe32(out, size);
    Append(out, data);
    return out;
}

Bytes Form(const std::string &type, const std::vector<Bytes> &chunks) {
    Bytes parts = Concat(chunks);
    Bytes out;
    PutId(out, "FORM");
    PutBe32(out, uint32_t(4 + parts.size()));
    PutId(out, type);
    Append(out, parts);
    return out;
}

Bytes Cat(const std::vector<Bytes> &members, const std::string &type) {
    Bytes parts = Concat(members);
    Bytes out;
    PutId(out, "CAT ");
    PutBe32(out, uint32_t(4 + parts.size()));
    PutId(out, type);
    Append(out, parts);
    return out;
}

Bytes Concat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &part : parts) Append(out, part);
    return out;
}

Bytes BmhdData(uint16_t width, uint16_t height, uint8_t planes, uint8_t masking,
               uint8_t compression) {
    Bytes out;
    PutBe16(out, width);
    PutBe16(out, height);
    PutBe16(out, 0);  // x
    PutBe16(out, 0);  // y
    out.push_back(planes);
    out.push_back(masking);
    out.push_back(compression);
    out.push_back(0);  // pad1
    PutBe16(out, 0);   // transparent colour
    out.push_back(1);  // x aspect
    out.push_back(1);  // y aspect
    PutBe16(out, width);
    PutBe16(out, height);
    return out;
}

Bytes CmapData(const std::vector<Rgb> &colours) {
    Bytes out;
    for (const Rgb &c : colours) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

Bytes CamgData(uint32_t mode) {
    Bytes out;
    PutBe32(out, mode);
    return out;
}

Bytes PackByteRun1(const Bytes &data) {
    Bytes out;
    const size_t n = data.size();
    size_t i = 0;
    auto runAt = [&](size_t at) {
        size_t r = 1;
        while (at + r < n && r < 128 && data[at + r] == data[at]) ++r;
        return r;
    };
    while (i < n) {
        size_t run = runAt(i);
        if (run >= 2) {
            out.push_back(uint8_t(257 - run));  // -(run - 1) as a signed byte
            out.push_back(data[i]);
            i += run;
            continue;
        }
        size_t start = i;
        while (i < n && i - start < 128 && (i + 1 >= n || data[i + 1] != data[i])) ++i;
        out.push_back(uint8_t(i - start - 1));
        out.insert(out.end(), data.begin() + ptrdiff_t(start), data.begin() + ptrdiff_t(i));
    }
    return out;
}

Bytes BodyData(const Page &page) {
    Bytes out;
    for (int y = 0; y < page.height; ++y) {
        std::vector<Bytes> planeRows;
        for (int p = 0; p < page.planes; ++p) planeRows.push_back(PlaneRow(page, y, p, false));
        if (page.masking == 1) planeRows.push_back(PlaneRow(page, y, 0, true));
        if (page.compression == 0) {
            Append(out, Concat(planeRows));
        } else if (page.runsAcrossPlanes) {
            Append(out, PackByteRun1(Concat(planeRows)));
        } else {
            for (const Bytes &row : planeRows) Append(out, PackByteRun1(row));
        }
    }
    return out;
}

Page PageOf(int width, int height, int planes, uint8_t compression,
            const std::function<uint32_t(int x, int y)> &pixel) {
    Page page;
    page.width = width;
    page.height = height;
    page.planes = planes;
    page.compression = compression;
    if (pixel) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) page.pixels.push_back(pixel(x, y));
    }
    return page;
}

Bytes PageForm(const Page &page) {
    std::vector<Bytes> chunks = page.chunksBeforeBmhd;
    chunks.push_back(Chunk("BMHD", BmhdData(uint16_t(page.width), uint16_t(page.height),
                                            uint8_t(page.planes), page.masking,
                                            page.compression)));
    chunks.insert(chunks.end(), page.chunksAfterBmhd.begin(), page.chunksAfterBmhd.end());
    if (page.cmap) chunks.push_back(Chunk(page.lowerCaseIds ? "cmap" : "CMAP", CmapData(*page.cmap)));
    if (page.camg) chunks.push_back(Chunk(page.lowerCaseIds ? "camg" : "CAMG", CamgData(*page.camg)));
    chunks.push_back(Chunk(page.lowerCaseIds ? "body" : "BODY", BodyData(page)));
    chunks.insert(chunks.end(), page.chunksAfterBody.begin(), page.chunksAfterBody.end());
    return Form("ILBM", chunks);
}

}  // namespace ilbmtest

namespace ilbmtest {

namespace {

Bytes Container(const std::string &id, const std::string &type, const std::vector<Bytes> &parts) {
    Bytes joined = Concat(parts);
    Bytes out;
    PutId(out, id);
    PutBe32(out, uint32_t(4 + joined.size()));
    PutId(out, type);
    Append(out, joined);
    return out;
}

// BMHD, CMAP and CAMG of a page as PageForm writes them.
std::vector<Bytes> HeaderChunks(const Page &page) {
    std::vector<Bytes> chunks = page.chunksBeforeBmhd;
    chunks.push_back(Chunk("BMHD", BmhdData(uint16_t(page.width), uint16_t(page.height),
                                            uint8_t(page.planes), page.masking,
                                            page.compression)));
    chunks.insert(chunks.end(), page.chunksAfterBmhd.begin(), page.chunksAfterBmhd.end());
    if (page.cmap) chunks.push_back(Chunk("CMAP", CmapData(*page.cmap)));
    if (page.camg) chunks.push_back(Chunk("CAMG", CamgData(*page.camg)));
    return chunks;
}

}  // namespace

Bytes List(const std::string &type, const std::vector<Bytes> &parts) {
    return Container("LIST", type, parts);
}

Bytes Prop(const std::string &type, const std::vector<Bytes> &chunks) {
    return Container("PROP", type, chunks);
}

Bytes PlanarBodyData(int width, int height, int planes,
                     const std::function<bool(int x, int y, int plane)> &bit, bool byteRun1) {
    const int bytesPerPlaneRow = ((width + 15) >> 3) & ~1;
    Bytes out;
    for (int y = 0; y < height; ++y) {
        for (int p = 0; p < planes; ++p) {
            Bytes row(size_t(bytesPerPlaneRow), 0);
            for (int x = 0; x < width; ++x)
                if (bit(x, y, p)) row[size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
            Append(out, byteRun1 ? PackByteRun1(row) : row);
        }
    }
    return out;
}

Bytes PbmForm(const Page &page) {
    std::vector<Bytes> chunks = HeaderChunks(page);
    Bytes body;
    for (int y = 0; y < page.height; ++y) {
        Bytes row(size_t((page.width + 1) & ~1), 0);
        for (int x = 0; x < page.width; ++x) {
            const size_t i = size_t(y) * size_t(page.width) + size_t(x);
            row[size_t(x)] = i < page.pixels.size() ? uint8_t(page.pixels[i]) : 0;
        }
        Append(body, page.compression != 0 ? PackByteRun1(row) : row);
    }
    chunks.push_back(Chunk("BODY", body));
    chunks.insert(chunks.end(), page.chunksAfterBody.begin(), page.chunksAfterBody.end());
    return Form("PBM ", chunks);
}

Bytes AcbmForm(const Page &page) {
    std::vector<Bytes> chunks = HeaderChunks(page);
    Bytes abit;
    const int planes = page.planes + (page.masking == 1 ? 1 : 0);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < page.height; ++y) Append(abit, PlaneRow(page, y, p, p == page.planes));
    chunks.push_back(Chunk("ABIT", abit));
    chunks.insert(chunks.end(), page.chunksAfterBody.begin(), page.chunksAfterBody.end());
    return Form("ACBM", chunks);
}

}  // namespace ilbmtest
