// input_file.cpp - opening FILE or standard input, and the temporary copies
// that stand for them.
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brontal.h"
#include "ilbm_inspect.h"
#include "messages.h"

namespace ilbmcli {
namespace {

std::string WithReason(int32_t code, int error) {
    std::string words = BrontalResultText(code);
    if (error != 0) words += std::string(": ") + std::strerror(error);
    return words;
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

// Copies count bytes, or fewer where `from` ends; none when count is 0.
bool CopyAtMost(int from, int to, uint64_t count, int *error) {
    return count == 0 || Copy(from, to, count, error);
}

// Reads up to count bytes of `from`; false when it fails.
bool ReadUpTo(int from, uint8_t *bytes, size_t count, size_t *got, int *error) {
    *got = 0;
    while (*got < count) {
        const ssize_t n = read(from, bytes + *got, count - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0) break;
        *got += size_t(n);
    }
    return true;
}

bool WriteAll(int to, const uint8_t *bytes, size_t count, int *error) {
    for (size_t done = 0; done < count;) {
        const ssize_t put = write(to, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            *error = put < 0 ? errno : EIO;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// The rest of a PNG stream, chunk by chunk up to IEND; `begun` holds the
// first bytes of the first chunk's header, read (and kept) already.
bool CopyPngChunks(int from, int to, const uint8_t *begun, size_t begunCount, int *error) {
    for (;;) {
        uint8_t head[8];
        const size_t known = std::min(begunCount, sizeof head);
        std::memcpy(head, begun, known);
        begunCount = 0;
        size_t got = 0;
        if (!ReadUpTo(from, head + known, sizeof head - known, &got, error)) return false;
        if (!WriteAll(to, head + known, got, error)) return false;
        if (known + got < sizeof head) return true;  // cut short: the reader says so
        const uint64_t length = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 |
                                uint64_t(head[2]) << 8 | head[3];
        if (!CopyAtMost(from, to, length + 4, error)) return false;  // data and CRC
        if (std::memcmp(head + 4, "IEND", 4) == 0) return true;
    }
}

// Standard input a byte at a time after the bytes of head, each byte kept
// in `to` as it is taken (head is kept already): for reading a netpbm
// header, which says nothing of its own length.
struct HeaderStream {
    const uint8_t *head;
    size_t got;
    int to;
    int *error;
    size_t at = 0;
    size_t taken = 0;
    bool failed = false;

    int Next() {  // the next byte, or -1 at the end (or a failure)
        if (at < got) return head[at++];
        uint8_t byte = 0;
        size_t n = 0;
        if (taken == kLongestHeader || !ReadUpTo(STDIN_FILENO, &byte, 1, &n, error) ||
            (n == 1 && !WriteAll(to, &byte, 1, error))) {
            failed = taken != kLongestHeader;
            return -1;
        }
        if (n == 0) return -1;
        ++taken;
        return byte;
    }
    static constexpr size_t kLongestHeader = 4096;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A number of a netpbm header, after blanks and comments; the byte after it
// is taken too (the single blank that ends a binary header). 0 when there is
// none or it is out of all reason.
uint64_t HeaderNumber(HeaderStream &in) {
    int c = in.Next();
    for (;;) {
        if (c == '#') {
            while (c != -1 && c != '\n' && c != '\r') c = in.Next();
        } else if (IsSpace(c)) {
            c = in.Next();
        } else {
            break;
        }
    }
    uint64_t value = 0;
    bool digits = false;
    for (; c >= '0' && c <= '9'; c = in.Next()) {
        value = value * 10 + uint64_t(c - '0');
        digits = true;
        if (value > (uint64_t(1) << 32)) return 0;
    }
    return digits ? value : 0;
}

// A PAM header's tokens up to ENDHDR: the picture's width, height, depth and
// maxval; false when it ends before ENDHDR.
bool PamHeader(HeaderStream &in, uint64_t value[4]) {
    static const char *const kNames[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    for (;;) {
        std::string token;
        int c = in.Next();
        while (IsSpace(c)) c = in.Next();
        if (c == '#') {  // a comment line
            while (c != -1 && c != '\n') c = in.Next();
            continue;
        }
        for (; c != -1 && !IsSpace(c) && token.size() < 16; c = in.Next()) token += char(c);
        if (c == -1) return false;
        if (token == "ENDHDR") {
            while (c != -1 && c != '\n') c = in.Next();  // the rest of its line
            return c == '\n';
        }
        for (int i = 0; i < 4; ++i) {
            if (token == kNames[i]) value[i] = HeaderNumber(in);
        }
        if (token == "TUPLTYPE") {  // its words, to the end of the line
            while (c != -1 && c != '\n') c = in.Next();
        }
    }
}

// The rest of a binary netpbm picture (P4, P5, P6, P7) after head: its
// header, then as many bytes as the header says its samples take. A plain
// (text) picture, whose length its header does not settle, is kept whole.
bool CopyPnmPicture(const uint8_t *head, size_t got, int to, int *error) {
    HeaderStream in{head, got, to, error};
    in.at = 2;  // the magic number
    const uint8_t format = head[1];
    uint64_t width = 0, height = 0, depth = 1, maxval = 1;
    if (format == '7') {
        uint64_t value[4] = {0, 0, 0, 0};
        if (!PamHeader(in, value)) return !in.failed;
        width = value[0], height = value[1], depth = value[2], maxval = value[3];
    } else if (format >= '4' && format <= '6') {
        width = HeaderNumber(in);
        height = HeaderNumber(in);
        if (format != '4') maxval = HeaderNumber(in);
        depth = format == '6' ? 3 : 1;
    } else {
        return Copy(STDIN_FILENO, to, 0, error);
    }
    if (in.failed) return false;
    if (width == 0 || height == 0 || depth == 0 || depth > 16 || maxval == 0) return true;
    const uint64_t row = format == '4' ? (width + 7) / 8 : width * depth * (maxval > 255 ? 2 : 1);
    const uint64_t kept = got - in.at;  // samples among the first bytes, when the header is shorter
    return CopyAtMost(STDIN_FILENO, to, row * height > kept ? row * height - kept : 0, error);
}

// Standard input into `to`, looked at before it is kept: a stream that does
// not begin as the kind wanted is refused at once, and no more is kept than
// its outer chunk (an IFF file), its chunks up to IEND (a PNG picture) or
// its header (a binary netpbm picture) say it holds, and a tail as long as
// the inspect library judges.
int32_t SpoolStandardInput(InputKind kind, int to, std::string *sentence) {
    uint8_t head[ILBM_FILE_KIND_BYTES];
    size_t got = 0;
    int error = 0;
    if (!ReadUpTo(STDIN_FILENO, head, sizeof head, &got, &error)) {
        *sentence = "standard input could not be read: " + std::string(std::strerror(error));
        return FLT_ERR_READ;
    }
    const IlbmFileKind found = IlbmFileKindOf(head, got);
    const bool picture = found == ILBM_FILE_PNG || found == ILBM_FILE_PNM;
    const bool iff = found == ILBM_FILE_ILBM || found == ILBM_FILE_IFF_FORM ||
                     found == ILBM_FILE_CAT || found == ILBM_FILE_LIST;
    if (kind == InputKind::kPicture ? !picture : !iff) {
        *sentence = kind == InputKind::kPicture
                        ? "it does not begin as a PNG or netpbm picture does, and nothing "
                          "more of it was read"
                        : "it does not begin as an IFF file does (FORM, CAT or LIST), and "
                          "nothing more of it was read";
        return FLT_ERR_FORMAT;
    }
    bool done = WriteAll(to, head, got, &error);
    if (done && iff && got >= 8) {
        const uint64_t size = uint64_t(head[4]) << 24 | uint64_t(head[5]) << 16 |
                              uint64_t(head[6]) << 8 | head[7];
        const uint64_t outer = 8 + size;
        done = CopyAtMost(STDIN_FILENO, to, outer > got ? outer - got : 0, &error) &&
               CopyAtMost(STDIN_FILENO, to, ILBM_INSPECT_TAIL_BYTES, &error);
    } else if (done && found == ILBM_FILE_PNG) {
        done = CopyPngChunks(STDIN_FILENO, to, head + 8, got - 8, &error) &&
               CopyAtMost(STDIN_FILENO, to, ILBM_INSPECT_TAIL_BYTES, &error);
    } else if (done) {
        done = CopyPnmPicture(head, got, to, &error) &&
               CopyAtMost(STDIN_FILENO, to, ILBM_INSPECT_TAIL_BYTES, &error);
    }
    if (!done) {
        *sentence = "standard input could not be kept: " +
                    std::string(std::strerror(error != 0 ? error : EIO));
        return FLT_ERR_READ;
    }
    return FLT_SUCCESS;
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
    // The pad byte of an odd-sized outer chunk belongs to the chunk: it is
    // left out, as the module wants the size to end the file, but not
    // reported as ignored. Only the first bytes of a long tail are looked
    // at; standard input is kept no further than that.
    in->ignoredBytes = layout.trailingBytes - (layout.outerSize % 2);
    const uint64_t judged = layout.trailingBytes - layout.trailingUnread;
    if (layout.trailingUnread > 0 || (spooled && judged >= ILBM_INSPECT_TAIL_BYTES)) {
        std::fprintf(stderr,
                     "ilbm: %s: ignoring the bytes after the picture (the first %s padding; "
                     "the rest were not read)\n",
                     in->shown.c_str(), CountOf(int64_t(judged), "is", "are").c_str());
    } else if (in->ignoredBytes > 0) {
        std::fprintf(stderr, "ilbm: %s: ignoring %s after the picture\n", in->shown.c_str(),
                     CountOf(int64_t(in->ignoredBytes), "byte", "bytes").c_str());
    }
    return FLT_SUCCESS;
}

// The module's name and the host kernel's handle of in->fd.
int32_t OpenForModule(InputFile *in, std::string *sentence) {
    in->modulePath = "/dev/fd/" + std::to_string(in->fd);
    errno = 0;
    in->host = HostOpen(in->modulePath.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (in->host >= 0) return FLT_SUCCESS;
    *sentence = WithReason(FLT_ERR_OPEN_READ, errno);
    return FLT_ERR_OPEN_READ;
}

}  // namespace

// A new file in TMPDIR, already unlinked: it goes when its descriptor does.
int TemporaryFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/ilbm-input.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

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
        in->fd = TemporaryFile();
        if (in->fd < 0) {
            *sentence = "standard input could not be kept: " + std::string(std::strerror(errno));
            return FLT_ERR_READ;
        }
        const int32_t result = SpoolStandardInput(kind, in->fd, sentence);
        if (result != FLT_SUCCESS) {
            CloseInput(in);
            return result;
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
    // The host kernel's handle comes first: it waits for an edit of the file
    // by another process to end, and holds further edits off while the
    // command reads, so that nothing below sees half an edit.
    int32_t result = OpenForModule(in, sentence);
    if (result == FLT_SUCCESS && kind == InputKind::kIlbm) {
        const int held = in->fd;
        result = LeaveOutPadding(in, spooled, sentence);
        if (result == FLT_SUCCESS && in->fd != held) {  // a copy stands for the file now
            HostClose(in->host);
            in->host = -1;
            result = OpenForModule(in, sentence);
        }
    }
    if (result != FLT_SUCCESS) {
        CloseInput(in);
        return result;
    }
    lseek(in->fd, 0, SEEK_SET);
    return FLT_SUCCESS;
}

void CloseInput(InputFile *in) {
    if (in->host >= 0) HostClose(in->host);
    if (in->fd >= 0) close(in->fd);
    in->host = -1;
    in->fd = -1;
}

}  // namespace ilbmcli
