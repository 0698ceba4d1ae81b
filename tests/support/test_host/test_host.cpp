// test_host.cpp - the Host services over in-memory files, with a fault plan
// and a ledger of everything given out. Single-threaded, like the tests.
#include "test_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace testhost {
namespace {

constexpr int kCallKinds = int(Call::SetPalette) + 1;
constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

struct OpenFile {
    std::string name;
    int64_t position = 0;
    bool writable = false;
};

struct FaultPlan {
    bool active = false;
    Call call = Call::Alloc;
    int firesAt = 0;  // value of the call counter at which the fault fires
    bool persistent = false;
    bool shortTransfer = false;
};

struct Host {
    std::map<std::string, Bytes> files;
    std::map<HostFile, OpenFile> handles;
    HostFile nextHandle = 5;  // 0 means "no file" to the module; keep it unused
    std::map<const void *, int64_t> blocks;
    std::map<const void *, int32_t> palettes;  // entry count
    std::map<const HostBitmap *, BitmapRecord> bitmaps;
    int calls[kCallKinds] = {};
    FaultPlan fault;
    bool fired = false;
    int64_t diskLimit = -1;
    int64_t allocationCeiling = -1;
    int badReleases = 0;
    int64_t largest = 0;
};

Host &TheHost() {
    static Host host;
    return host;
}

int &Counter(Call call) { return TheHost().calls[int(call)]; }

// Counts the call and says how it must end.
enum class Outcome { Normal, Fail, Short };

Outcome Enter(Call call) {
    Host &h = TheHost();
    int n = ++Counter(call);
    const FaultPlan &f = h.fault;
    if (!f.active || f.call != call) return Outcome::Normal;
    if (n == f.firesAt || (f.persistent && n > f.firesAt)) {
        h.fired = true;
        return f.shortTransfer ? Outcome::Short : Outcome::Fail;
    }
    return Outcome::Normal;
}

int64_t DiskUse() {
    int64_t total = 0;
    for (const auto &[name, bytes] : TheHost().files) total += int64_t(bytes.size());
    return total;
}

OpenFile *Handle(HostFile file) {
    auto it = TheHost().handles.find(file);
    return it == TheHost().handles.end() ? nullptr : &it->second;
}

void *NewBlock(int64_t size) {
    void *block = std::malloc(size_t(std::max<int64_t>(size, 1)));
    if (block) std::memset(block, kFreshByte, size_t(std::max<int64_t>(size, 1)));
    return block;
}

}  // namespace

void Reset() {
    Host &h = TheHost();
    for (auto &[block, size] : h.blocks) std::free(const_cast<void *>(block));
    for (auto &[palette, count] : h.palettes) std::free(const_cast<void *>(palette));
    h = Host{};
}

void PutFile(const std::string &name, Bytes bytes) { TheHost().files[name] = std::move(bytes); }
bool HasFile(const std::string &name) { return TheHost().files.count(name) != 0; }
Bytes GetFile(const std::string &name) {
    auto it = TheHost().files.find(name);
    return it == TheHost().files.end() ? Bytes{} : it->second;
}
void RemoveFile(const std::string &name) { TheHost().files.erase(name); }

void InjectFault(Call call, int nth, bool persistent, bool shortTransfer) {
    Host &h = TheHost();
    h.fault = FaultPlan{true, call, Counter(call) + nth, persistent, shortTransfer};
    h.fired = false;
}

void ClearFaults() {
    TheHost().fault = FaultPlan{};
    TheHost().fired = false;
}

bool FaultFired() { return TheHost().fired; }
int Calls(Call call) { return Counter(call); }
void SetDiskLimit(int64_t bytes) { TheHost().diskLimit = bytes; }

int LiveBlocks() { return int(TheHost().blocks.size()); }
int LivePalettes() { return int(TheHost().palettes.size()); }
int OpenHandles() { return int(TheHost().handles.size()); }
int BadReleases() { return TheHost().badReleases; }
int64_t LargestAllocation() { return TheHost().largest; }
void SetAllocationCeiling(int64_t bytes) { TheHost().allocationCeiling = bytes; }

std::string Ledger() {
    const Host &h = TheHost();
    std::ostringstream out;
    for (const auto &[block, size] : h.blocks)
        out << "block of " << size << " bytes not freed\n";
    for (const auto &[palette, count] : h.palettes)
        out << "palette of " << count << " entries not freed\n";
    for (const auto &[file, open] : h.handles)
        out << "handle " << file << " (" << open.name << ") not closed\n";
    if (h.badReleases) out << h.badReleases << " release(s) of unknown or freed memory\n";
    return out.str();
}

BitmapRecord &Record(const HostBitmap *bitmap) { return TheHost().bitmaps[bitmap]; }

HostBitmap MakeBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
    HostBitmap bitmap{};
    bitmap.handle = 0x4D42;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.rowOrder = 1;
    bitmap.rowBytes = int32_t(FltPackedRowBytes(uint32_t(width), uint32_t(bitsPerPixel)));
    return bitmap;
}

}  // namespace testhost

using namespace testhost;

extern "C" {

HostFile FLTAPI HostOpen(const char *fileName, int32_t access, int32_t) {
    if (Enter(Call::Open) != Outcome::Normal || !fileName) return -1;
    Host &h = TheHost();
    auto it = h.files.find(fileName);
    if (it == h.files.end()) {
        if (!(access & HOST_OPEN_CREATE)) return -1;
        it = h.files.emplace(fileName, Bytes{}).first;
    }
    if (access & HOST_OPEN_TRUNCATE) it->second.clear();
    HostFile file = h.nextHandle++;
    h.handles[file] = OpenFile{fileName, 0, (access & HOST_OPEN_READ_WRITE) != 0};
    return file;
}

int32_t FLTAPI HostClose(HostFile file) {
    if (TheHost().handles.erase(file) == 0) {
        ++TheHost().badReleases;
        return -1;
    }
    return 0;
}

int32_t FLTAPI HostRead(HostFile file, void *buffer, int32_t count) {
    Outcome outcome = Enter(Call::Read);
    OpenFile *open = Handle(file);
    if (outcome == Outcome::Fail || !open || count < 0 || (count > 0 && !buffer)) return -1;
    if (outcome == Outcome::Short) {
        if (count == 0) return -1;
        count /= 2;
    }
    const Bytes &bytes = TheHost().files[open->name];
    int64_t available = std::max<int64_t>(0, int64_t(bytes.size()) - open->position);
    int32_t n = int32_t(std::min<int64_t>(count, available));
    if (n > 0) std::memcpy(buffer, bytes.data() + open->position, size_t(n));
    open->position += n;
    return n;
}

int32_t FLTAPI HostWrite(HostFile file, const void *buffer, int32_t count) {
    Outcome outcome = Enter(Call::Write);
    OpenFile *open = Handle(file);
    if (outcome == Outcome::Fail || !open || !open->writable || count < 0 ||
        (count > 0 && !buffer))
        return -1;
    Bytes &bytes = TheHost().files[open->name];
    if (count == 0) {
        if (outcome == Outcome::Short) return -1;
        bytes.resize(size_t(open->position));
        return 0;
    }
    if (outcome == Outcome::Short) count /= 2;
    // Room: the file may end at most at maxEnd, and never beyond a 32-bit offset.
    int64_t maxEnd = kMaxOffset;
    if (TheHost().diskLimit >= 0)
        maxEnd = std::min(maxEnd, int64_t(bytes.size()) + TheHost().diskLimit - DiskUse());
    maxEnd = std::max<int64_t>(maxEnd, int64_t(bytes.size()));
    int64_t n = std::clamp<int64_t>(maxEnd - open->position, 0, count);
    if (n > 0) {
        int64_t end = open->position + n;
        if (end > int64_t(bytes.size())) bytes.resize(size_t(end), 0);
        std::memcpy(bytes.data() + open->position, buffer, size_t(n));
        open->position = end;
    }
    return int32_t(n);
}

int32_t FLTAPI HostSeek(HostFile file, int32_t offset, int32_t origin) {
    Outcome outcome = Enter(Call::Seek);
    OpenFile *open = Handle(file);
    if (outcome != Outcome::Normal || !open) return -1;
    int64_t base = 0;
    switch (origin) {
        case HOST_SEEK_SET: base = 0; break;
        case HOST_SEEK_CUR: base = open->position; break;
        case HOST_SEEK_END: base = int64_t(TheHost().files[open->name].size()); break;
        default: return -1;
    }
    int64_t target = base + offset;
    if (target < 0 || target > kMaxOffset) return -1;
    open->position = target;
    return int32_t(target);
}

void *FLTAPI HostAlloc(int32_t size) {
    if (Enter(Call::Alloc) != Outcome::Normal || size < 0) return nullptr;
    const int64_t ceiling = TheHost().allocationCeiling;
    if (ceiling >= 0 && size > ceiling) return nullptr;
    void *block = NewBlock(size);
    if (!block) return nullptr;
    TheHost().blocks[block] = size;
    TheHost().largest = std::max<int64_t>(TheHost().largest, size);
    return block;
}

void FLTAPI HostFree(void *block) {
    if (!block || TheHost().blocks.erase(block) == 0) {
        ++TheHost().badReleases;
        return;
    }
    std::free(block);
}

PaletteEntry *FLTAPI HostAllocPalette(int32_t size) {
    if (Enter(Call::AllocPalette) != Outcome::Normal || size < 0) return nullptr;
    auto *palette = static_cast<PaletteEntry *>(NewBlock(size));
    if (!palette) return nullptr;
    TheHost().palettes[palette] = size / 4;
    TheHost().largest = std::max<int64_t>(TheHost().largest, size);
    return palette;
}

PaletteEntry *FLTAPI HostGetFixedPalette(int32_t bits) {
    if (Enter(Call::FixedPalette) != Outcome::Normal || bits < 1 || bits > 8) return nullptr;
    int32_t count = 1 << bits;
    auto *palette = static_cast<PaletteEntry *>(NewBlock(int64_t(count) * 4));
    if (!palette) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        auto grey = uint8_t((i * 255 + (count - 1) / 2) / (count - 1));
        palette[i] = PaletteEntry{grey, grey, grey, 0};
    }
    TheHost().palettes[palette] = count;
    return palette;
}

int32_t FLTAPI HostFreePalette(PaletteEntry *palette) {
    if (!palette || TheHost().palettes.erase(palette) == 0) {
        ++TheHost().badReleases;
        return -1;
    }
    std::free(palette);
    return 1;
}

int32_t FLTAPI HostSetBitmapPalette(HostBitmap *bitmap, const PaletteEntry *palette,
                                    int32_t count) {
    if (Enter(Call::SetPalette) != Outcome::Normal || !bitmap) return FLT_ERR_NO_MEMORY;
    BitmapRecord &record = Record(bitmap);
    ++record.paletteCalls;
    record.paletteWasNull = palette == nullptr;
    record.palette.assign(palette, palette ? palette + std::max(count, 0) : palette);
    return FLT_SUCCESS;
}

int32_t FLTAPI HostSetBitmapOrder(int32_t, HostBitmap *bitmap, int32_t, int32_t rowOrder) {
    if (!bitmap) return -1;
    Record(bitmap).orderCalls.push_back(rowOrder);
    bitmap->rowOrder = rowOrder;
    return 1;
}

}  // extern "C"
