// output_file.cpp - temporary files beside OUT, renamed over it when complete.
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "brontal.h"
#include "ilbm_filter.h"

namespace ilbmcli {
namespace {

namespace fs = std::filesystem;

// The file a path names once its symbolic links are followed, as far as
// they lead (a link to a missing file names that missing file). "" with
// *why saying so when the links loop or lead into a folder that does not
// exist: writing there would replace the link itself.
std::string Resolved(const std::string &path, std::string *why) {
    fs::path at = path;
    for (int hops = 0;; ++hops) {
        std::error_code error;
        const fs::file_status link = fs::symlink_status(at, error);
        if (error || !fs::is_symlink(link)) break;
        if (hops == 40) {
            *why = "is a symbolic link that loops, and is left as it is";
            return "";
        }
        const fs::path to = fs::read_symlink(at, error);
        if (error) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(at, error);
    const fs::path folder = at.parent_path().empty() ? fs::path(".") : at.parent_path();
    if (at != fs::path(path) && !fs::is_directory(folder, error)) {
        *why = "is a symbolic link into a folder that does not exist (" + folder.string() +
               "), and is left as it is";
        return "";
    }
    return error ? at.string() : resolved.string();
}

std::string TempFolder() {
    const char *tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The permissions a new file of this process gets.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool CopyToStdout(const std::string &path, std::string *sentence) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *sentence = WriteFailureWords(errno);
        return false;
    }
    std::fflush(stdout);
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    int error = 0;
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) {
                ok = false;
                error = errno;
            }
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(STDOUT_FILENO, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok = false;
                error = put < 0 ? errno : EIO;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    close(in);
    if (!ok) *sentence = WriteFailureWords(error);
    return ok;
}

}  // namespace

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string OpenFailureWords(int error) {
    std::string words = BrontalResultText(FLT_ERR_OPEN);
    if (error != 0) words += std::string(": ") + std::strerror(error);
    return words;
}

std::string WriteFailureWords(int error) {
    std::string words = BrontalResultText(FLT_ERR_WRITE);
    if (error != 0) words += std::string(": ") + std::strerror(error);
    return words;
}

void PlanOutput(const std::string &arg, OutputFile *out) {
    *out = OutputFile{};
    if (arg == "-") {
        out->shown = "standard output";
        out->toStdout = true;
        return;
    }
    out->shown = arg;
    out->target = Resolved(arg, &out->refusal);
}

namespace {

// CreateOutput's work, leaving *fd open for writing on the temporary file
// it created (-1 when the target is written directly).
std::string Create(OutputFile *out, std::string *sentence, int *fd) {
    *fd = -1;
    if (!out->refusal.empty()) {
        *sentence = out->refusal;
        return "";
    }
    struct stat st {};
    const bool exists = !out->toStdout && stat(out->target.c_str(), &st) == 0;
    // Renaming over a file needs only its folder's permission: a file its
    // user may not write is not replaced either.
    if (exists && S_ISREG(st.st_mode) && access(out->target.c_str(), W_OK) != 0) {
        *sentence = "is a file its user may not write (" + std::string(std::strerror(errno)) +
                    "), and is left as it is";
        return "";
    }
    if (exists && S_ISDIR(st.st_mode)) {
        *sentence = OpenFailureWords(EISDIR);
        return "";
    }
    if (exists && !S_ISREG(st.st_mode)) {
        out->temp.clear();  // a device or a pipe: written as it is
        return out->target;
    }
    const fs::path beside = out->toStdout ? fs::path(TempFolder()) / "ilbm"
                                          : fs::path(out->target);
    // Built by appending: GCC 12's -Wrestrict misreads the concatenation.
    std::string name = ".";
    name += beside.filename().string();
    name += ".XXXXXX";
    std::string pattern =
        beside.parent_path().empty() ? name : (beside.parent_path() / name).string();
    errno = 0;
    *fd = mkstemp(pattern.data());
    if (*fd < 0) {
        *sentence = OpenFailureWords(errno);
        return "";
    }
    out->temp = pattern;
    out->created = true;
    return out->temp;
}

}  // namespace

std::string CreateOutput(OutputFile *out, std::string *sentence) {
    int fd = -1;
    std::string path = Create(out, sentence, &fd);
    if (fd >= 0) close(fd);
    return path;
}

// The temporary file is written through the descriptor that created it:
// opened again with truncation, a file system such as ext4 would start
// writing it to disk when it is closed.
FILE *OpenOutput(OutputFile *out, std::string *sentence) {
    int fd = -1;
    const std::string path = Create(out, sentence, &fd);
    if (path.empty()) return nullptr;
    errno = 0;
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *sentence = OpenFailureWords(errno);
        if (fd >= 0) close(fd);
        DiscardOutput(out);
    }
    return file;
}

bool CommitOutput(OutputFile *out, std::string *sentence) {
    if (!out->created) return true;  // written directly
    if (out->toStdout) {
        const bool copied = CopyToStdout(out->temp, sentence);
        DiscardOutput(out);
        return copied;
    }
    struct stat st {};
    const mode_t mode = stat(out->target.c_str(), &st) == 0 ? st.st_mode & 07777 : NewFileMode();
    if (chmod(out->temp.c_str(), mode) != 0 || rename(out->temp.c_str(), out->target.c_str()) != 0) {
        *sentence = WriteFailureWords(errno);
        DiscardOutput(out);
        return false;
    }
    out->created = false;
    return true;
}

void ReserveSpace(FILE *file, uint64_t bytes) {
#if defined(__linux__)
    // Not posix_fallocate, which writes zeros where the file system cannot
    // set room aside; a failure leaves the writes to find room themselves.
    if (bytes > 0 && bytes <= uint64_t(INT64_MAX)) (void)fallocate(fileno(file), 0, 0, off_t(bytes));
#else
    (void)file;
    (void)bytes;
#endif
}

void DiscardOutput(OutputFile *out) {
    if (out->created) {
        unlink(out->temp.c_str());
        out->created = false;
    }
}

}  // namespace ilbmcli
