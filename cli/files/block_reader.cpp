// The read-ahead thread and its hand-over of two alternating blocks.
#include "files/block_reader.h"

#include <unistd.h>

#include <cerrno>

namespace ilbmcli {

BlockReader::BlockReader(int fd)
    : fd_(fd),
      buffers_{std::vector<uint8_t>(kBlockBytes), std::vector<uint8_t>(kBlockBytes)},
      thread_([this] { Run(); }) {}

BlockReader::~BlockReader() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BlockReader::Run() {
    for (int b = 0;; b ^= 1) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stop_ || (!full_[b] && given_ != b); });
            if (stop_) return;
        }
        Block block{buffers_[b].data(), 0, 0};
        do {
            block.count = read(fd_, buffers_[b].data(), kBlockBytes);
        } while (block.count < 0 && errno == EINTR);
        if (block.count < 0) block.error = errno;
        {
            std::lock_guard<std::mutex> hold(lock_);
            blocks_[b] = block;
            full_[b] = true;
        }
        changed_.notify_all();
        if (block.count <= 0) return;  // nothing more to read
    }
}

BlockReader::Block BlockReader::Next() {
    std::unique_lock<std::mutex> hold(lock_);
    if (ended_) return last_;
    if (given_ >= 0) {
        full_[given_] = false;
        given_ = -1;
        changed_.notify_all();
    }
    changed_.wait(hold, [&] { return full_[next_]; });
    const Block block = blocks_[next_];
    given_ = next_;
    next_ ^= 1;
    if (block.count <= 0) {
        ended_ = true;
        last_ = block;
    }
    return block;
}

}  // namespace ilbmcli
