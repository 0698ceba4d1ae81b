// input_file.h - the files the command reads.
//
// FILE is opened without waiting and refused up front when it is a named
// pipe, a folder or a device: the module reads a file more than once and
// seeks in it. "-" is standard input, read to its end into a temporary file
// (removed at once, so that nothing stays behind) which then stands for it.
// An ILBM file whose outer chunk is followed by transfer padding (bytes 0x00
// or 0x1A only, as old archives and serial transfers left them) is read as
// the picture in front of the padding, again through a temporary file, with
// a warning on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "ilbm_filter.h"

namespace ilbmcli {

struct InputFile {
    std::string shown;        // FILE as messages name it ("standard input" for "-")
    int fd = -1;              // the bytes read: the file itself or a temporary copy
    HostFile host = -1;       // the same file through the host kernel
    std::string modulePath;   // a name that opens the same file: /dev/fd/N of fd
    uint64_t ignoredBytes = 0;  // padding after the picture, left out
};

enum class InputKind {
    kIlbm,     // an ILBM file: padding after the picture is left out
    kAsStored  // any file, read as it is (pictures for encode, chunk listings)
};

// Opens arg. Returns FLT_SUCCESS, or FLT_ERR_OPEN_READ with *sentence saying
// why (FLT_ERR_READ when standard input or the file cannot be copied).
int32_t OpenInput(const std::string &arg, InputKind kind, InputFile *in, std::string *sentence);

// Closes everything OpenInput opened. Safe in any state, also twice.
void CloseInput(InputFile *in);

// The first bytes of the file at path, up to ILBM_FILE_KIND_BYTES of them,
// for IlbmFileKindOf, and their count in *got (0 when none can be read).
// False when the file cannot be opened.
bool ReadHead(const std::string &path, uint8_t *head, size_t *got);

// Why a file of this mode (from stat) is no file to read or write, or "".
std::string NotARegularFile(unsigned mode);

}  // namespace ilbmcli
