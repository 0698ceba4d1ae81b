// file_locks.cpp - the advisory locks of the files HostOpen opens (see
// file_locks.h): flock on POSIX, LockFileEx on Windows.
#include "file_locks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#endif

namespace {

enum Level { kNone = 0, kShared = 1, kExclusive = 2 };

using FileKey = std::pair<uint64_t, uint64_t>;

// One locked file of this process.
struct FileLock {
    std::mutex lock;  // one change of level at a time
    intptr_t holder = -1;  // the duplicate of the first handle that holds the lock
    int readers = 0;
    int writers = 0;
    Level held = kNone;
};

struct LockTable {
    std::mutex lock;
    std::map<FileKey, std::shared_ptr<FileLock>> files;
    std::unordered_map<int, std::pair<FileKey, bool>> handles;  // fd: its file, writes
};

LockTable &Locks() {
    static LockTable *table = new LockTable;  // never destroyed: handles may outlive main
    return *table;
}

#if defined(_WIN32)

bool KeyOf(int fd, FileKey *key) {
    BY_HANDLE_FILE_INFORMATION about;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &about)) return false;
    *key = {about.dwVolumeSerialNumber,
            uint64_t(about.nFileIndexHigh) << 32 | about.nFileIndexLow};
    return true;
}

// Windows locks are mandatory for the bytes they cover: the lock covers one
// byte far beyond any byte a file of the kernel holds (2^31 - 1 at most), so
// that no read or write of any handle meets it.
constexpr DWORD kLockOffsetHigh = 0x40000000u;

// A duplicate of fd's handle that no started program inherits.
intptr_t Duplicate(int fd) {
    HANDLE copy = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(_get_osfhandle(fd)), process, &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return -1;
    return reinterpret_cast<intptr_t>(copy);
}

void Release(intptr_t holder) { CloseHandle(reinterpret_cast<HANDLE>(holder)); }

bool SetLevel(intptr_t holder, Level from, Level to) {
    const HANDLE handle = reinterpret_cast<HANDLE>(holder);
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (from != kNone && !UnlockFileEx(handle, 0, 1, 0, &at)) return false;
    if (to == kNone) return true;
    at = OVERLAPPED{};
    at.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(handle, to == kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

#else

bool KeyOf(int fd, FileKey *key) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *key = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

// A duplicate of fd that no started program inherits.
intptr_t Duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void Release(intptr_t holder) { close(int(holder)); }

// flock changes a lock's level in place (not atomically: another process
// may take the file in between, which an advisory lock allows).
bool SetLevel(intptr_t holder, Level, Level to) {
    const int fd = int(holder);
    const int operation = to == kExclusive ? LOCK_EX : to == kShared ? LOCK_SH : LOCK_UN;
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

#endif

// The level the handles of a file need.
Level Needed(const FileLock &f) {
    return f.writers > 0 ? kExclusive : f.readers > 0 ? kShared : kNone;
}

// Brings the lock of f to the level its handles need. Where the system
// gives no lock, the file is served unlocked.
void Settle(FileLock &f) {
    const Level want = Needed(f);
    if (want == kNone) {
        if (f.holder >= 0) Release(f.holder);  // releases the lock
        f.holder = -1;
        f.held = kNone;
        return;
    }
    if (want == f.held || f.holder < 0) return;
    const int saved = errno;
    if (SetLevel(f.holder, f.held, want)) {
        f.held = want;
    } else if (f.held != kNone && !SetLevel(f.holder, kNone, f.held)) {
        f.held = kNone;  // Windows gave up the old level first
    }
    errno = saved;
}

}  // namespace

void LockOpenedFile(int fd, bool write) {
    FileKey key;
    if (!KeyOf(fd, &key)) return;
    std::shared_ptr<FileLock> f;
    {
        LockTable &table = Locks();
        std::lock_guard guard(table.lock);
        std::shared_ptr<FileLock> &slot = table.files[key];
        if (!slot) slot = std::make_shared<FileLock>();
        f = slot;
        table.handles[fd] = {key, write};
        std::lock_guard fileGuard(f->lock);  // counted at once, so that a close sees it
        ++(write ? f->writers : f->readers);
        if (f->holder < 0) f->holder = Duplicate(fd);
    }
    // Waiting for other processes holds up only this file's handles.
    std::lock_guard fileGuard(f->lock);
    Settle(*f);
}

void UnlockClosedFile(int fd) {
    LockTable &table = Locks();
    std::lock_guard guard(table.lock);
    auto handle = table.handles.find(fd);
    if (handle == table.handles.end()) return;
    const auto [key, write] = handle->second;
    table.handles.erase(handle);
    auto it = table.files.find(key);
    if (it == table.files.end()) return;
    std::shared_ptr<FileLock> f = it->second;
    std::lock_guard fileGuard(f->lock);
    --(write ? f->writers : f->readers);
    Settle(*f);
    if (f->readers == 0 && f->writers == 0) table.files.erase(it);
}
