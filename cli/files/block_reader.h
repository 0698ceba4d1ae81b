// block_reader.h - reads a file ahead in large blocks on a thread of its
// own, so that the kernel's copy of the next block overlaps the work on the
// one before.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ilbmcli {

class BlockReader {
public:
    static constexpr size_t kBlockBytes = 256 * 1024;

    // What Next gives: count bytes at data; count 0 at the end of the file,
    // -1 when a read failed (error holds its errno). Once the end or a
    // failure has been given, every later call gives it again.
    struct Block {
        const uint8_t *data = nullptr;
        ssize_t count = 0;
        int error = 0;
    };

    // Starts reading fd from its current offset. Nobody else may read fd,
    // move its offset or close it until the reader is destroyed.
    explicit BlockReader(int fd);
    ~BlockReader();  // stops the thread and waits for it
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    // The next block of the file, in order. The block that the call before
    // gave stays valid until this call; the one it gives, until the next.
    Block Next();

private:
    void Run();

    int fd_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t> buffers_[2];
    Block blocks_[2];
    bool full_[2] = {false, false};  // read, and not yet given back
    int given_ = -1;                 // the buffer the caller holds
    int next_ = 0;                   // the buffer the caller takes next
    bool ended_ = false;             // the end or a failure was given
    Block last_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once everything above is set up
};

}  // namespace ilbmcli
