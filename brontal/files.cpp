// files.cpp - the file services of the host kernel on POSIX descriptors.
//
// A handle is the descriptor itself. Positions and lengths are signed 32-bit
// values, so a file of this kernel spans at most 2^31 - 1 bytes: a seek that
// would go beyond fails and leaves the position alone, and a write stops at
// that length as it would on a full disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "brontal.h"

namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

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
    if (access & HOST_OPEN_TRUNCATE) flags |= O_TRUNC;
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
    return fd < 0 ? -1 : fd;
}

int32_t FLTAPI HostClose(HostFile file) {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return close(file) == 0 ? 0 : -1;
}

int32_t FLTAPI HostRead(HostFile file, void *buffer, int32_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) {
        errno = EINVAL;
        return -1;
    }
    auto *bytes = static_cast<unsigned char *>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = read(file, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // What was read before the error has left the file: hand it on.
            return done > 0 ? done : -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FLTAPI HostWrite(HostFile file, const void *buffer, int32_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) {
        errno = EINVAL;
        return -1;
    }
    const off_t position = lseek(file, 0, SEEK_CUR);
    if (position < 0) return -1;
    if (count == 0) {
        // A write of nothing makes the current position the end of the file.
        int rc;
        do {
            rc = ftruncate(file, position);
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : -1;
    }
    // Never let the file grow beyond the last position a handle can reach.
    int64_t room = kMaxPosition - static_cast<int64_t>(position);
    if (room <= 0) {
        errno = EFBIG;
        return -1;
    }
    const int32_t wanted = room < count ? static_cast<int32_t>(room) : count;

    const auto *bytes = static_cast<const unsigned char *>(buffer);
    int32_t done = 0;
    while (done < wanted) {
        const ssize_t n = write(file, bytes + done, static_cast<size_t>(wanted - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FLTAPI HostSeek(HostFile file, int32_t offset, int32_t origin) {
    int64_t base;
    switch (origin) {
    case HOST_SEEK_SET:
        base = 0;
        break;
    case HOST_SEEK_CUR: {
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
    const off_t reached = lseek(file, static_cast<off_t>(target), SEEK_SET);
    return reached < 0 ? -1 : static_cast<int32_t>(reached);
}

}  // extern "C"
