// files.cpp - the file services of the host kernel on POSIX descriptors.
//
// A handle is the descriptor itself. Positions and lengths are signed 32-bit
// values, so a file of this kernel spans at most 2^31 - 1 bytes: a seek that
// would go beyond fails and leaves the position alone, and a write stops at
// that length as it would on a full disk.
//
// A regular file opened by HostOpen is served through a record of its own:
// the position is kept here rather than in the descriptor, reads and writes
// go to pread and pwrite at that position, and small reads are served from
// a read block of kBlockSize bytes of the file. A seek with origin 0 or 1,
// and a read inside the block, then costs no system call: that is what the
// module's row reading (a read ahead and a seek back per row), its header
// walks (small reads and skips) and its block moves (pieces of 1024 bytes,
// front to back or back to front) do all the time. Writes are never held
// back: each one reaches the descriptor before the call returns, so a short
// or failed write is reported by the call that made it. What a write puts
// over bytes of the block is copied into the block as well.
//
// Any other descriptor (a pipe, a terminal, one not opened here) is used as
// it stands, with the descriptor's own position.
//
// A regular file is locked while it is open (file_locks.h): exclusively when
// opened for writing, shared when for reading, so that edits of one file by
// several processes come one after another. A file to be cut to length 0 is
// cut only once its lock is held, never under another process's edit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "brontal.h"
#include "file_locks.h"

namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

// 128 KiB: a few rows of the widest pages, or 128 pieces of a block move.
constexpr int32_t kBlockSize = 128 * 1024;
// Reads of more than this go to the file directly: a block would not serve
// several of them.
constexpr int32_t kDirectRead = kBlockSize / 4;

// A regular file opened by HostOpen.
struct OpenFile {
    std::mutex lock;         // one call at a time on the same handle
    int64_t position = 0;
    int64_t blockStart = 0;  // the file's bytes [blockStart, blockStart + blockLength)
    int32_t blockLength = 0;
    std::unique_ptr<unsigned char[]> block;  // made at the first small read
};

// The records of the open handles. The table is looked up by every call and
// changed only by HostOpen and HostClose.
struct FileTable {
    std::shared_mutex lock;
    std::unordered_map<int, std::unique_ptr<OpenFile>> files;
};

FileTable &Files() {
    static FileTable *table = new FileTable;  // never destroyed: handles may outlive main
    return *table;
}

OpenFile *Find(HostFile file) {
    if (file < 0) return nullptr;
    FileTable &table = Files();
    std::shared_lock guard(table.lock);
    auto it = table.files.find(file);
    return it == table.files.end() ? nullptr : it->second.get();
}

// Calls transfer(done), which moves bytes from done on and gives their
// number, until count bytes have gone, it gives 0 (the end of the file) or
// it fails. A failure after some bytes gives their number: they have left
// the file or reached it.
template <typename Transfer>
int32_t Repeat(int32_t count, Transfer transfer) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

// read(2) at the descriptor's position.
int32_t ReadDirect(int fd, unsigned char *bytes, int32_t count) {
    return Repeat(count, [&](int32_t done) {
        return read(fd, bytes + done, static_cast<size_t>(count - done));
    });
}

#if defined(_WIN32)
// The Windows C runtime has no pread and pwrite: the descriptor's position
// goes to the offset first. A regular file's position is kept in its record,
// and its calls come one at a time, so nothing relies on the descriptor's.
ssize_t pread(int fd, void *bytes, size_t count, off_t offset) {
    if (lseek(fd, offset, SEEK_SET) < 0) return -1;
    return read(fd, bytes, static_cast<unsigned>(count));
}
ssize_t pwrite(int fd, const void *bytes, size_t count, off_t offset) {
    if (lseek(fd, offset, SEEK_SET) < 0) return -1;
    return write(fd, bytes, static_cast<unsigned>(count));
}
#endif

// pread(2) at offset.
int32_t ReadAt(int fd, unsigned char *bytes, int32_t count, int64_t offset) {
    return Repeat(count, [&](int32_t done) {
        return pread(fd, bytes + done, static_cast<size_t>(count - done),
                     static_cast<off_t>(offset + done));
    });
}

// write(2) at the descriptor's position, or pwrite(2) at offset when
// offset >= 0.
int32_t WriteOut(int fd, const unsigned char *bytes, int32_t count, int64_t offset) {
    return Repeat(count, [&](int32_t done) {
        const size_t left = static_cast<size_t>(count - done);
        return offset < 0 ? write(fd, bytes + done, left)
                          : pwrite(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

int CutAt(int fd, int64_t length) {
    int rc;
    do {
        rc = ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The bytes that fit in front of the last position a handle can reach.
int32_t Room(int64_t position, int32_t count) {
    const int64_t room = kMaxPosition - position;
    if (room <= 0) {
        errno = EFBIG;
        return -1;
    }
    return room < count ? static_cast<int32_t>(room) : count;
}

bool BadBuffer(const void *buffer, int32_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) {
        errno = EINVAL;
        return true;
    }
    return false;
}

// A small read of f: from the block, which is first filled around the
// bytes asked for when it does not hold all of them. A read just below the
// block (a copy that runs back to front) fills the block downwards from
// there, any other one upwards from the position.
int32_t ReadBuffered(int fd, OpenFile &f, unsigned char *bytes, int32_t count) {
    const int64_t start = f.position;
    const int64_t blockEnd = f.blockStart + f.blockLength;
    if (start < f.blockStart || start + count > blockEnd) {
        if (!f.block) {
            f.block.reset(new (std::nothrow) unsigned char[kBlockSize]);
            if (!f.block) return ReadAt(fd, bytes, count, start);
        }
        int64_t fill = start;
        if (f.blockLength > 0 && start + count <= f.blockStart &&
            f.blockStart - start < kBlockSize)
            fill = std::max<int64_t>(0, f.blockStart - kBlockSize);
        f.blockLength = 0;
        const int32_t n = ReadAt(fd, f.block.get(), kBlockSize, fill);
        if (n < 0) return -1;
        f.blockStart = fill;
        f.blockLength = n;
    }
    const int64_t available = f.blockStart + f.blockLength - start;
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(available, 0, count));
    if (n > 0) std::memcpy(bytes, f.block.get() + (start - f.blockStart), size_t(n));
    return n;
}

// Bytes [offset, offset + count) have been written: the block gets them too.
void WriteThrough(OpenFile &f, int64_t offset, const unsigned char *bytes, int32_t count) {
    const int64_t from = std::max(offset, f.blockStart);
    const int64_t to = std::min(offset + count, f.blockStart + f.blockLength);
    if (from < to)
        std::memcpy(f.block.get() + (from - f.blockStart), bytes + (from - offset),
                    size_t(to - from));
}

}  // namespace

extern "C" {

HostFile FLTAPI HostOpen(const char *fileName, int32_t access, int32_t permission) {
    if (fileName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const bool readWrite = (access & HOST_OPEN_READ_WRITE) != 0;
    // Cutting a file that is opened for reading only is left undefined by
    // POSIX (Linux cuts it anyway): such a request is refused rather than
    // risking the contents of a file the caller only meant to read.
    if (!readWrite && (access & HOST_OPEN_TRUNCATE) != 0) {
        errno = EINVAL;
        return -1;
    }
    int flags = (readWrite ? O_RDWR : O_RDONLY);
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#else
    flags |= O_NOINHERIT;  // Windows: no child process inherits the handle
#endif
    if (access & HOST_OPEN_CREATE) flags |= O_CREAT;
    const bool truncate = (access & HOST_OPEN_TRUNCATE) != 0;
    // HOST_OPEN_BINARY: POSIX files carry bytes untranslated anyway.
#ifdef O_BINARY
    // Windows: without it the C runtime translates line ends and stops at ^Z.
    if (access & HOST_OPEN_BINARY) flags |= O_BINARY;
#endif
    const mode_t mode = (permission & HOST_PERMIT_WRITE) ? 0666 : 0444;

    int fd;
    do {
        fd = open(fileName, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;

    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) LockOpenedFile(fd, readWrite);
    // A file that is empty once the lock is held is not cut: cutting it
    // changes nothing, but on some file systems (ext4) it makes the close
    // write the data out at once, at the writer's cost.
    struct stat locked;
    const bool empty = regular && fstat(fd, &locked) == 0 && locked.st_size == 0;
    if (truncate && regular && !empty && CutAt(fd, 0) != 0) {
        const int error = errno;
        if (regular) UnlockClosedFile(fd);
        close(fd);
        errno = error;
        return -1;
    }
    if (regular) {
        std::unique_ptr<OpenFile> record(new (std::nothrow) OpenFile);
        // Without a record the descriptor serves the calls as it stands.
        if (record) {
            FileTable &table = Files();
            std::unique_lock guard(table.lock);
            table.files[fd] = std::move(record);
        }
    }
    return fd;
}

int32_t FLTAPI HostClose(HostFile file) {
    if (file >= 0) {
        std::unique_ptr<OpenFile> record;
        FileTable &table = Files();
        std::unique_lock guard(table.lock);
        auto it = table.files.find(file);
        if (it != table.files.end()) {
            record = std::move(it->second);
            table.files.erase(it);
        }
    }
    if (file >= 0) UnlockClosedFile(file);
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return close(file) == 0 ? 0 : -1;
}

int32_t FLTAPI HostRead(HostFile file, void *buffer, int32_t count) {
    if (BadBuffer(buffer, count)) return -1;
    auto *bytes = static_cast<unsigned char *>(buffer);
    OpenFile *f = Find(file);
    if (f == nullptr) return ReadDirect(file, bytes, count);

    std::lock_guard guard(f->lock);
    if (count == 0) return 0;
    const int32_t n = count > kDirectRead ? ReadAt(file, bytes, count, f->position)
                                          : ReadBuffered(file, *f, bytes, count);
    if (n > 0) f->position += n;
    return n;
}

int32_t FLTAPI HostWrite(HostFile file, const void *buffer, int32_t count) {
    if (BadBuffer(buffer, count)) return -1;
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    OpenFile *f = Find(file);
    if (f == nullptr) {
        const off_t position = lseek(file, 0, SEEK_CUR);
        if (position < 0) return -1;
        // A write of nothing makes the current position the end of the file.
        if (count == 0) return CutAt(file, position) == 0 ? 0 : -1;
        // Never let the file grow beyond the last position a handle can reach.
        const int32_t wanted = Room(position, count);
        return wanted < 0 ? -1 : WriteOut(file, bytes, wanted, -1);
    }

    std::lock_guard guard(f->lock);
    if (count == 0) {
        if (CutAt(file, f->position) != 0) return -1;
        const int64_t kept = f->position - f->blockStart;
        if (kept < f->blockLength) f->blockLength = static_cast<int32_t>(std::max<int64_t>(0, kept));
        return 0;
    }
    const int32_t wanted = Room(f->position, count);
    if (wanted < 0) return -1;
    const int32_t n = WriteOut(file, bytes, wanted, f->position);
    if (n > 0) {
        WriteThrough(*f, f->position, bytes, n);
        f->position += n;
    }
    return n;
}

int32_t FLTAPI HostSeek(HostFile file, int32_t offset, int32_t origin) {
    OpenFile *f = Find(file);
    std::unique_lock<std::mutex> guard;
    if (f != nullptr) guard = std::unique_lock(f->lock);
    int64_t base;
    switch (origin) {
    case HOST_SEEK_SET:
        base = 0;
        break;
    case HOST_SEEK_CUR: {
        if (f != nullptr) {
            base = f->position;
            break;
        }
        const off_t current = lseek(file, 0, SEEK_CUR);
        if (current < 0) return -1;
        base = current;
        break;
    }
    case HOST_SEEK_END: {
        struct stat st;
        if (fstat(file, &st) != 0) return -1;
        base = st.st_size;
        break;
    }
    default:
        errno = EINVAL;
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > kMaxPosition) {
        errno = target < 0 ? EINVAL : EOVERFLOW;
        return -1;
    }
    if (f != nullptr) {
        f->position = target;
        return static_cast<int32_t>(target);
    }
    const off_t reached = lseek(file, static_cast<off_t>(target), SEEK_SET);
    return reached < 0 ? -1 : static_cast<int32_t>(reached);
}

}  // extern "C"
