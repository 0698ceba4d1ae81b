// input_file.cpp - opening FILE or standard input, and the temporary copies
// that stand for them.
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brontal.h"
#include "ilbm_inspect.h"

namespace ilbmcli {
namespace {

std::string WithReason(int32_t code, int error) {
    std::string words = BrontalResultText(code);
    if (error != 0) words += std::string(": ") + std::strerror(error);
    return words;
}

// A new file in TMPDIR, already unlinked: it goes when its descriptor does.
int TemporaryFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/ilbm-input.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// Copies up to limit bytes (all of them when limit is 0) from `from`, read
// from its position, to the end of `to`.
bool Copy(int from, int to, uint64_t limit, int *error) {
    std::vector<char> buffer(1 << 16);
    uint64_t copied = 0;
    for (;;) {
        size_t want = buffer.size();
        if (limit != 0) {
            if (copied == limit) return true;
            if (limit - copied < want) want = size_t(limit - copied);
        }
        const ssize_t got = read(from, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            return false;
        }
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                *error = put < 0 ? errno : EIO;
                return false;
            }
            done += put;
        }
        copied += uint64_t(got);
    }
}

// The picture in front of transfer padding, when the file has some.
int32_t LeaveOutPadding(InputFile *in, bool spooled, std::string *sentence) {
    IlbmLayout layout;
    if (IlbmInspectLayout(in->fd, &layout) != FLT_SUCCESS || layout.trailingBytes == 0 ||
        !layout.trailingIsPadding || layout.outerSize < 4)
        return FLT_SUCCESS;
    const uint64_t picture = 8 + uint64_t(layout.outerSize);
    int error = 0;
    if (spooled) {
        if (ftruncate(in->fd, off_t(picture)) != 0) error = errno;
    } else {
        const int copy = TemporaryFile();
        if (copy < 0) {
            error = errno;
        } else if (lseek(in->fd, 0, SEEK_SET) != 0 || !Copy(in->fd, copy, picture, &error)) {
            if (error == 0) error = errno;
            close(copy);
        } else {
            close(in->fd);
            in->fd = copy;
        }
    }
    if (error != 0) {
        *sentence = "the picture in front of the padding after it could not be copied: " +
                    std::string(std::strerror(error));
        return FLT_ERR_READ;
    }
    in->ignoredBytes = layout.trailingBytes;
    std::fprintf(stderr, "ilbm: %s: ignoring %llu bytes after the picture\n", in->shown.c_str(),
                 static_cast<unsigned long long>(in->ignoredBytes));
    return FLT_SUCCESS;
}

}  // namespace

bool ReadHead(const std::string &path, uint8_t *head, size_t *got) {
    *got = 0;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    *got = std::fread(head, 1, ILBM_FILE_KIND_BYTES, file);
    std::fclose(file);
    return true;
}

std::string NotARegularFile(unsigned mode) {
    if (S_ISFIFO(mode))
        return "the file is a named pipe, which cannot be read twice: give it as standard "
               "input, as in 'ilbm info - < FILE'";
    if (S_ISDIR(mode)) return "the file is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "the file is a device, not a file";
    if (S_ISSOCK(mode)) return "the file is a socket, not a file";
    return "";
}

int32_t OpenInput(const std::string &arg, InputKind kind, InputFile *in, std::string *sentence) {
    CloseInput(in);
    *in = InputFile{};
    bool spooled = false;
    if (arg == "-") {
        in->shown = "standard input";
        int error = 0;
        in->fd = TemporaryFile();
        if (in->fd < 0 || !Copy(STDIN_FILENO, in->fd, 0, &error)) {
            if (error == 0) error = errno;
            *sentence = "standard input could not be read: " + std::string(std::strerror(error));
            CloseInput(in);
            return FLT_ERR_READ;
        }
        spooled = true;
    } else {
        in->shown = arg;
        errno = 0;
        in->fd = open(arg.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (in->fd < 0) {
            *sentence = WithReason(FLT_ERR_OPEN_READ, errno);
            return FLT_ERR_OPEN_READ;
        }
        struct stat st {};
        if (fstat(in->fd, &st) != 0) {
            *sentence = WithReason(FLT_ERR_OPEN_READ, errno);
            CloseInput(in);
            return FLT_ERR_OPEN_READ;
        }
        *sentence = NotARegularFile(st.st_mode);
        if (!sentence->empty()) {
            CloseInput(in);
            return FLT_ERR_OPEN_READ;
        }
        fcntl(in->fd, F_SETFL, fcntl(in->fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (kind == InputKind::kIlbm) {
        const int32_t result = LeaveOutPadding(in, spooled, sentence);
        if (result != FLT_SUCCESS) {
            CloseInput(in);
            return result;
        }
    }
    lseek(in->fd, 0, SEEK_SET);
    in->modulePath = "/dev/fd/" + std::to_string(in->fd);
    errno = 0;
    in->host = HostOpen(in->modulePath.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (in->host < 0) {
        *sentence = WithReason(FLT_ERR_OPEN_READ, errno);
        CloseInput(in);
        return FLT_ERR_OPEN_READ;
    }
    return FLT_SUCCESS;
}

void CloseInput(InputFile *in) {
    if (in->host >= 0) HostClose(in->host);
    if (in->fd >= 0) close(in->fd);
    in->host = -1;
    in->fd = -1;
}

}  // namespace ilbmcli
