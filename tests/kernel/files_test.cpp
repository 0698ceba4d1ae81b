// The file services on real files: what the module's reading, saving and
// page moving rely on.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brontal.h"
#include "process/process.h"

namespace {

constexpr int32_t kRead = 0x8000;                 // as fltLoad opens
constexpr int32_t kReadWrite = 0x8002;            // as fltSave and fltDeletePage open
constexpr int32_t kCreateTruncate = 0x8302;       // as fltSave creates
constexpr int32_t kCreate = 0x8102;
constexpr int32_t kMaxPosition = std::numeric_limits<int32_t>::max();

// Closes a handle at the end of a scope.
struct Handle {
    explicit Handle(HostFile file) : file(file) {}
    ~Handle() {
        if (file >= 0) HostClose(file);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HostFile file;
};

int32_t Write(HostFile file, const std::string &bytes) {
    return HostWrite(file, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Whether a program that this one starts gets the handle too.
bool Inherited(HostFile file) {
#if defined(_WIN32)
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(file)), &flags) &&
           (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    return (fcntl(file, F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

// Each test works in a fresh folder of real files, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    testproc::ScratchDir dir_{"brontal"};
};

struct OpenCase {
    const char *what;
    bool exists;
    int32_t access;
    bool opens;
    const char *contentsAfter;  // null: the file must not exist afterwards
};

TEST_F(FilesTest, OpenFlags) {
    const OpenCase cases[] = {
        {"read a missing file", false, kRead, false, nullptr},
        {"read and write a missing file without create", false, kReadWrite, false, nullptr},
        {"create a missing file", false, kCreate, true, ""},
        {"create and cut a missing file", false, kCreateTruncate, true, ""},
        {"read an existing file", true, kRead, true, "old bytes"},
        {"read and write keeps the contents", true, kReadWrite, true, "old bytes"},
        {"create keeps an existing file's contents", true, kCreate, true, "old bytes"},
        {"cut an existing file", true, kCreateTruncate, true, ""},
        {"cut without create", true, 0x8202, true, ""},
        {"cut a file opened for reading only is refused", true, 0x8200, false, "old bytes"},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.File("file");
        std::filesystem::remove(path);
        if (c.exists) dir_.Put("file", "old bytes");
        Handle h(HostOpen(path.c_str(), c.access, HOST_PERMIT_WRITE));
        EXPECT_EQ(h.file >= 0, c.opens) << "handle " << h.file;
        if (h.file >= 0) {
            EXPECT_FALSE(Inherited(h.file)) << "the handle leaks into children";
        }
        if (c.contentsAfter == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(testproc::ReadText(path), c.contentsAfter);
        }
    }
}

TEST_F(FilesTest, ReadOnlyHandleRefusesWritesAndCuts) {
    const std::string path = dir_.Put("file", "0123456789");
    Handle h(HostOpen(path.c_str(), kRead, HOST_PERMIT_READ));
    ASSERT_GE(h.file, 0);
    EXPECT_EQ(Write(h.file, "xyz"), -1);
    ASSERT_EQ(HostSeek(h.file, 4, HOST_SEEK_SET), 4);
    EXPECT_EQ(HostWrite(h.file, "", 0), -1);
    EXPECT_EQ(testproc::ReadText(path), "0123456789");
}

TEST_F(FilesTest, CreatedFilePermissions) {
    const mode_t saved = umask(022);
    struct Case {
        int32_t permission;
        mode_t mode;
    } const cases[] = {
#if defined(_WIN32)
        // A file is read-only or not, for everyone alike.
        {HOST_PERMIT_WRITE, 0666},
        {HOST_PERMIT_READ, 0444},
        {HOST_PERMIT_WRITE | HOST_PERMIT_READ, 0666},
#else
        {HOST_PERMIT_WRITE, 0644},
        {HOST_PERMIT_READ, 0444},
        {HOST_PERMIT_WRITE | HOST_PERMIT_READ, 0644},
#endif
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = dir_.File("created" + std::to_string(n++));
        {
            Handle h(HostOpen(path.c_str(), kCreate, c.permission));
            ASSERT_GE(h.file, 0);
            // A file created read-only is still written through the handle
            // that created it.
            EXPECT_EQ(Write(h.file, "ab"), 2);
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << "permission " << c.permission;
        EXPECT_EQ(testproc::ReadText(path), "ab");
    }
    umask(saved);
}

TEST_F(FilesTest, NameIsTakenLiterally) {
    const char *const names[] = {"a b.iff", "$HOME", "~", "`x`;y", "-n",
#if !defined(_WIN32)
                                 "*.iff",  // no Windows file name holds a '*'
#endif
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir_.File(name);
        Handle h(HostOpen(path.c_str(), kCreateTruncate, HOST_PERMIT_WRITE));
        ASSERT_GE(h.file, 0);
        EXPECT_EQ(Write(h.file, name), static_cast<int32_t>(std::strlen(name)));
        EXPECT_EQ(testproc::ReadText(path), name);
    }
    EXPECT_EQ(HostOpen(nullptr, kRead, HOST_PERMIT_READ), -1);
}

TEST_F(FilesTest, ShortReadAtEndThenNothing) {
    const std::string path = dir_.Put("file", "0123456789");
    Handle h(HostOpen(path.c_str(), kRead, HOST_PERMIT_READ));
    ASSERT_GE(h.file, 0);
    char buffer[8] = {};
    EXPECT_EQ(HostRead(h.file, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    EXPECT_EQ(HostRead(h.file, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(HostRead(h.file, buffer, 8), 0);
    EXPECT_EQ(HostRead(h.file, buffer, 0), 0);
    EXPECT_EQ(HostRead(h.file, buffer, -1), -1);
}

TEST_F(FilesTest, ReadLoopsOverShortPipeReads) {
    // A pipe hands out what has been written so far; the read goes on until
    // the count is reached or the writer is gone.
    int fds[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(fds, 256, O_BINARY), 0);
#else
    ASSERT_EQ(pipe(fds), 0);
#endif
    std::thread writer([end = fds[1]] {
        for (const char *part : {"abc", "defg", "h"}) {
            (void)!write(end, part, static_cast<unsigned>(std::strlen(part)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(end);
    });
    char buffer[16] = {};
    EXPECT_EQ(HostRead(fds[0], buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(HostRead(fds[0], buffer, 16), 2);
    EXPECT_EQ(std::string(buffer, 2), "gh");
    EXPECT_EQ(HostRead(fds[0], buffer, 16), 0);
    writer.join();
    close(fds[0]);
}

TEST_F(FilesTest, BadHandlesFail) {
    char byte = 0;
    EXPECT_EQ(HostRead(-1, &byte, 1), -1);
    EXPECT_EQ(HostWrite(-1, &byte, 1), -1);
    EXPECT_EQ(HostWrite(-1, &byte, 0), -1);
    EXPECT_EQ(HostSeek(-1, 0, HOST_SEEK_SET), -1);
    EXPECT_EQ(HostClose(-1), -1);
}

TEST_F(FilesTest, SeekOrigins) {
    const std::string path = dir_.Put("file", "0123456789");
    Handle h(HostOpen(path.c_str(), kRead, HOST_PERMIT_READ));
    ASSERT_GE(h.file, 0);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), 10);
    EXPECT_EQ(HostSeek(h.file, 3, HOST_SEEK_SET), 3);
    EXPECT_EQ(HostSeek(h.file, 4, HOST_SEEK_CUR), 7);
    EXPECT_EQ(HostSeek(h.file, -2, HOST_SEEK_CUR), 5);
    EXPECT_EQ(HostSeek(h.file, -4, HOST_SEEK_END), 6);
    char byte = 0;
    EXPECT_EQ(HostRead(h.file, &byte, 1), 1);
    EXPECT_EQ(byte, '6');

    // Failures leave the position where it was.
    EXPECT_EQ(HostSeek(h.file, -1, HOST_SEEK_SET), -1);
    EXPECT_EQ(HostSeek(h.file, -8, HOST_SEEK_CUR), -1);
    EXPECT_EQ(HostSeek(h.file, -11, HOST_SEEK_END), -1);
    EXPECT_EQ(HostSeek(h.file, 0, 3), -1);
    EXPECT_EQ(HostSeek(h.file, 0, -1), -1);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), 7);
}

TEST_F(FilesTest, WritePastEndLengthensWithZeros) {
    const std::string path = dir_.Put("file", "abc");
    Handle h(HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE));
    ASSERT_GE(h.file, 0);
    EXPECT_EQ(HostSeek(h.file, 6, HOST_SEEK_SET), 6);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), 3) << "a seek alone lengthens nothing";
    EXPECT_EQ(HostSeek(h.file, 3, HOST_SEEK_END), 6);
    EXPECT_EQ(Write(h.file, "xy"), 2);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), 8);
    EXPECT_EQ(testproc::ReadText(path), std::string("abc\0\0\0xy", 8));
    EXPECT_EQ(HostWrite(h.file, "z", -1), -1);
}

TEST_F(FilesTest, WriteOfNothingCutsAtThePosition) {
    const std::string path = dir_.Put("file", "0123456789");
    Handle h(HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE));
    ASSERT_GE(h.file, 0);
    ASSERT_EQ(HostSeek(h.file, 4, HOST_SEEK_SET), 4);
    EXPECT_EQ(HostWrite(h.file, nullptr, 0), 0);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), 4);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), 4);
    EXPECT_EQ(testproc::ReadText(path), "0123");

    // A cut beyond the end lengthens the file to the position.
    ASSERT_EQ(HostSeek(h.file, 6, HOST_SEEK_SET), 6);
    EXPECT_EQ(HostWrite(h.file, "", 0), 0);
    EXPECT_EQ(testproc::ReadText(path), std::string("0123\0\0", 6));
}

TEST_F(FilesTest, PositionsBeyondTheLimitFailCleanly) {
    const std::string path = dir_.Put("sparse", "");
    Handle h(HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE));
    ASSERT_GE(h.file, 0);
    const off_t beyond = static_cast<off_t>(kMaxPosition) + 11;  // 2^31 + 10 bytes
    if (ftruncate(h.file, beyond) != 0) {
        GTEST_SKIP() << "the temporary folder holds no sparse file of 2 GiB: " << strerror(errno);
    }
    ASSERT_EQ(HostSeek(h.file, 100, HOST_SEEK_SET), 100);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), -1) << "the length does not fit";
    EXPECT_EQ(HostSeek(h.file, -20, HOST_SEEK_END), kMaxPosition - 9);
    EXPECT_EQ(HostSeek(h.file, 9, HOST_SEEK_CUR), kMaxPosition);
    EXPECT_EQ(HostSeek(h.file, 1, HOST_SEEK_CUR), -1);
    EXPECT_EQ(HostSeek(h.file, kMaxPosition, HOST_SEEK_CUR), -1);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), kMaxPosition) << "a failed seek moved";

    // A write stops at the last position a handle can reach, as on a full
    // disk, so no byte lands where a position cannot address it.
    ASSERT_EQ(HostSeek(h.file, kMaxPosition - 4, HOST_SEEK_SET), kMaxPosition - 4);
    EXPECT_EQ(Write(h.file, "0123456789"), 4);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), kMaxPosition);
    EXPECT_EQ(Write(h.file, "x"), -1);
    ASSERT_EQ(HostSeek(h.file, kMaxPosition - 4, HOST_SEEK_SET), kMaxPosition - 4);
    char back[8] = {};
    EXPECT_EQ(HostRead(h.file, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "0123");
}

// A handle keeps its own position and a block of the bytes it has read; what
// it writes and cuts must show in what it reads next, wherever the block
// lies, and a seek alone changes nothing in the file.
TEST_F(FilesTest, ReadsSeeWhatTheHandleWroteAndCut) {
    const std::string path = dir_.Put("file", "0123456789");
    Handle h(HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE));
    ASSERT_GE(h.file, 0);
    char buffer[32] = {};
    const auto readAll = [&]() {
        EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_SET), 0);
        const int32_t n = HostRead(h.file, buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? size_t(n) : 0);
    };
    ASSERT_EQ(HostRead(h.file, buffer, 4), 4);  // the whole file is in the block now
    ASSERT_EQ(HostSeek(h.file, 2, HOST_SEEK_SET), 2);
    EXPECT_EQ(Write(h.file, "ab"), 2);
    EXPECT_EQ(HostRead(h.file, buffer, 2), 2) << "the read goes on behind the write";
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_EQ(readAll(), "01ab456789");

    // Beyond the end: a seek lengthens nothing, a read there gives nothing,
    // a write there fills the hole with zeros.
    EXPECT_EQ(HostSeek(h.file, 14, HOST_SEEK_SET), 14);
    EXPECT_EQ(HostRead(h.file, buffer, 4), 0);
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), 10);
    EXPECT_EQ(HostSeek(h.file, 14, HOST_SEEK_SET), 14);
    EXPECT_EQ(Write(h.file, "xy"), 2);
    EXPECT_EQ(readAll(), std::string("01ab456789\0\0\0\0xy", 16));

    // A cut inside the bytes read, and a cut that lengthens the file again.
    ASSERT_EQ(HostSeek(h.file, 6, HOST_SEEK_SET), 6);
    EXPECT_EQ(HostWrite(h.file, nullptr, 0), 0);
    ASSERT_EQ(HostSeek(h.file, 4, HOST_SEEK_SET), 4);
    EXPECT_EQ(HostRead(h.file, buffer, 4), 2) << "bytes read before the cut are gone";
    EXPECT_EQ(readAll(), "01ab45");
    ASSERT_EQ(HostSeek(h.file, 8, HOST_SEEK_SET), 8);
    EXPECT_EQ(HostWrite(h.file, nullptr, 0), 0);
    EXPECT_EQ(readAll(), std::string("01ab45\0\0", 8));
    EXPECT_EQ(testproc::ReadText(path), std::string("01ab45\0\0", 8));
}

// Random reads (small ones, ones larger than a block, ones across the end),
// writes, cuts and seeks on one handle against a copy of the file kept in
// memory; the moves of a container read and write pieces front to back and
// back to front, and the row reader reads ahead and seeks back, so those
// patterns come in long stretches.
TEST_F(FilesTest, BufferedHandleAgreesWithTheFileItChanges) {
    std::mt19937 random(20241224);
    std::string model(700 * 1024 + 333, '\0');
    for (char &c : model) c = char(random());
    const std::string path = dir_.Put("file", model);
    Handle h(HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE));
    ASSERT_GE(h.file, 0);

    int64_t position = 0;
    std::vector<char> buffer(300 * 1024);
    const auto read = [&](int32_t count) {
        const int32_t n = HostRead(h.file, buffer.data(), count);
        const int64_t left = std::max<int64_t>(0, int64_t(model.size()) - position);
        ASSERT_EQ(n, std::min<int64_t>(count, left)) << "at " << position;
        if (n > 0) {
            ASSERT_TRUE(std::string(buffer.data(), size_t(n)) ==
                        model.substr(size_t(position), size_t(n)))
                << n << " bytes at " << position;
        }
        position += n;
    };
    const auto write = [&](int32_t count) {
        std::string bytes(size_t(count), '\0');
        for (char &c : bytes) c = char(random());
        ASSERT_EQ(Write(h.file, bytes), count);
        if (model.size() < size_t(position)) model.resize(size_t(position), '\0');
        model.replace(size_t(position), std::min(bytes.size(), model.size() - size_t(position)),
                      bytes);
        position += count;
    };
    const auto seek = [&](int64_t to) {
        ASSERT_EQ(HostSeek(h.file, int32_t(to), HOST_SEEK_SET), to);
        position = to;
    };
    const auto pieces = [&](bool backwards, bool withWrites, int32_t piece) {
        const int64_t size = int64_t(model.size());
        const int64_t from = int64_t(random() % uint32_t(size));
        const int64_t gap = int64_t(random() % 5000) - 2500;
        for (int i = 0; i < 400; ++i) {
            const int64_t at = backwards ? from - int64_t(i) * piece : from + int64_t(i) * piece;
            if (at < 0 || at > size) break;
            seek(at);
            read(piece);
            if (withWrites && at + gap >= 0) {
                seek(at + gap);
                write(piece);
            }
        }
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t size = int64_t(model.size());
        switch (random() % 8) {
        case 0:
            seek(int64_t(random() % uint32_t(size + 3000)));
            read(int32_t(random() % 5000));
            break;
        case 1:
            seek(int64_t(random() % uint32_t(size + 3000)));
            read(int32_t(random() % uint32_t(buffer.size())));
            break;
        case 2:
            seek(int64_t(random() % uint32_t(size + 3000)));
            write(1 + int32_t(random() % 3000));
            break;
        case 3: {  // read ahead, give back what a row did not use
            const int32_t ahead = 1 + int32_t(random() % 30000);
            for (int row = 0; row < 20 && position < size; ++row) {
                read(ahead);
                const int32_t giveBack = int32_t(random() % uint32_t(ahead));
                ASSERT_EQ(HostSeek(h.file, -std::min<int32_t>(giveBack, int32_t(position)),
                                   HOST_SEEK_CUR),
                          position - std::min<int32_t>(giveBack, int32_t(position)));
                position -= std::min<int32_t>(giveBack, int32_t(position));
            }
            break;
        }
        case 4:
            pieces(true, random() % 2 == 0, 1024);
            break;
        case 5:
            pieces(false, random() % 2 == 0, 1024);
            break;
        case 6:
            if (random() % 4 == 0) {
                const int64_t length = size / 2 + int64_t(random() % uint32_t(size / 2 + 2000));
                seek(length);
                ASSERT_EQ(HostWrite(h.file, nullptr, 0), 0);
                model.resize(size_t(length), '\0');
                seek(std::max<int64_t>(0, length - int64_t(random() % 100)));
                read(int32_t(random() % 200));
            }
            break;
        default:
            ASSERT_EQ(HostSeek(h.file, 0, HOST_SEEK_END), size);
            position = size;
            read(10);
            break;
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(HostSeek(h.file, 0, HOST_SEEK_CUR), position);
    EXPECT_TRUE(testproc::ReadText(path) == model) << "the file differs from what was written";
}

// Linux only from here on: a file size limit (RLIMIT_FSIZE) in a child
// process stands in for a full disk, and Windows has no such limit.
#if !defined(_WIN32)

// Runs body in a child process under a file size limit of `limit` bytes,
// which stands in for a full disk: writes beyond it fail with EFBIG once
// SIGXFSZ no longer ends the process. body fills up to 8 results; false when
// no limit can be set here.
template <typename Body>
bool WithFileSizeLimit(rlim_t limit, int (&results)[8], Body body) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        int out[8] = {-100, -100, -100, -100, -100, -100, -100, -100};
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) == 0) body(out);
        (void)!write(fds[1], out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], results, sizeof results);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == static_cast<ssize_t>(sizeof results) && results[0] != -100;
}

TEST_F(FilesTest, FullDiskGivesShortWrite) {
    const std::string path = dir_.File("full");
    int results[8];
    const bool limited = WithFileSizeLimit(100, results, [&](int *out) {
        const HostFile file = HostOpen(path.c_str(), kCreateTruncate, HOST_PERMIT_WRITE);
        const std::string bytes(300, 'x');
        out[0] = Write(file, bytes);
        out[1] = Write(file, bytes);
        HostClose(file);
    });
    if (!limited) GTEST_SKIP() << "no file size limit can be set here";
    EXPECT_EQ(results[0], 100) << "the bytes that fit are written and counted";
    EXPECT_EQ(results[1], -1) << "nothing more fits";
    EXPECT_EQ(testproc::ReadText(path), std::string(100, 'x'));
}

// A write that fails part-way over bytes the handle has read: the call says
// how many bytes went out, the position moves by that many, and reads
// through the same handle give exactly what the file holds.
TEST_F(FilesTest, WriteThatStopsPartWayIsReportedAndReadBack) {
    const std::string path = dir_.Put("full", "0123456789");
    int results[8];
    const bool limited = WithFileSizeLimit(100, results, [&](int *out) {
        const HostFile file = HostOpen(path.c_str(), kReadWrite, HOST_PERMIT_WRITE);
        char buffer[200];
        out[0] = HostRead(file, buffer, 10);
        out[1] = HostSeek(file, 5, HOST_SEEK_SET);
        out[2] = Write(file, std::string(300, 'x'));
        out[3] = HostSeek(file, 0, HOST_SEEK_CUR);
        out[4] = Write(file, "y");
        out[5] = HostSeek(file, 0, HOST_SEEK_SET);
        out[6] = HostRead(file, buffer, 200);
        out[7] = std::string(buffer, 100) == "01234" + std::string(95, 'x');
        HostClose(file);
    });
    if (!limited) GTEST_SKIP() << "no file size limit can be set here";
    EXPECT_EQ(results[0], 10);
    EXPECT_EQ(results[2], 95) << "the bytes that fit are written and counted";
    EXPECT_EQ(results[3], 100);
    EXPECT_EQ(results[4], -1) << "nothing more fits";
    EXPECT_EQ(results[6], 100);
    EXPECT_EQ(results[7], 1) << "the handle reads what the file holds";
    EXPECT_EQ(testproc::ReadText(path), "01234" + std::string(95, 'x'));
}
#endif

}  // namespace
