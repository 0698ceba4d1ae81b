// test_host.h - a host of the module's own for tests: in-memory files, a
// fault plan that makes the Nth call of a kind fail, and a ledger of blocks,
// palettes and handles that were given out and not given back. It defines
// the Host services, so a test binary links it instead of the host kernel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_services.h"

namespace testhost {

using Bytes = std::vector<uint8_t>;

// Kinds of calls that a fault can hit.
enum class Call { Alloc, AllocPalette, FixedPalette, Open, Read, Write, Seek, SetPalette };

// Back to a clean host: no files, no faults, an empty ledger, counters at 0.
void Reset();

// Files of the in-memory file system.
void PutFile(const std::string &name, Bytes bytes);
bool HasFile(const std::string &name);
Bytes GetFile(const std::string &name);
void RemoveFile(const std::string &name);

// Makes the nth call (1-based, counted from now) of the kind fail: null for
// allocations, -1 for files. With persistent every later call of that kind
// fails too. With shortTransfer a read or write moves half the bytes asked
// for (at least one fewer) instead of failing. One fault plan at a time.
void InjectFault(Call call, int nth, bool persistent = false, bool shortTransfer = false);
void ClearFaults();
bool FaultFired();
int Calls(Call call);  // calls of this kind since Reset

// HostAlloc gives no block larger than this (memory is short: the module
// falls back to small buffers where it can). Negative: no ceiling.
void SetAllocationCeiling(int64_t bytes);
int64_t AllocationCeiling();

// All files together may hold at most this many bytes; a write beyond that is
// short, as on a full disk. Negative: no limit.
void SetDiskLimit(int64_t bytes);

// Ledger.
int LiveBlocks();      // HostAlloc blocks not freed
int LivePalettes();    // palettes of HostAllocPalette or HostGetFixedPalette not freed
int OpenHandles();
int BadReleases();     // frees of unknown or already freed blocks or palettes
int64_t LargestAllocation();
std::string Ledger();  // one line per leak, for failure messages

// New HostAlloc and HostAllocPalette blocks are filled with this byte, so a
// test sees memory that the module hands on without writing it.
constexpr uint8_t kFreshByte = 0xCD;

// What HostSetBitmapPalette was given, per bitmap, and the orders that
// HostSetBitmapOrder was asked for.
struct BitmapRecord {
    int paletteCalls = 0;
    bool paletteWasNull = false;
    std::vector<PaletteEntry> palette;
    std::vector<int32_t> orderCalls;
};
BitmapRecord &Record(const HostBitmap *bitmap);

// A bitmap record as a host would have it, with room for pixels optional.
HostBitmap MakeBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);

}  // namespace testhost
