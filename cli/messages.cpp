// messages.cpp - refusals and usage errors in words.
#include "messages.h"

#include <cstdio>
#include <cstring>

#include "brontal.h"
#include "commands/command.h"
#include "ilbm_inspect.h"

namespace ilbmcli {
namespace {

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

}  // namespace

int Refuse(const std::string &file, const std::string &sentence, int32_t code) {
    std::fprintf(stderr, "ilbm: %s: %s (%s, %d)\n", file.c_str(), sentence.c_str(),
                 BrontalResultName(code), int(code));
    return kExitFailure;
}

int UsageError(const std::string &reason) {
    std::fprintf(stderr, "ilbm: %s\nsee 'ilbm --help'\n", reason.c_str());
    return kExitUsage;
}

std::string PrintableId(const uint8_t id[4]) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (id[i] >= 0x20 && id[i] < 0x7F) {
            text += char(id[i]);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(id[i]));
            text += escaped;
        }
    }
    return text;
}

std::string HeaderFailureSentence(HostFile file, int32_t code) {
    const std::string general = BrontalResultText(code);
    if (code != FLT_ERR_FORMAT && code != FLT_ERR_NOT_SUPPORTED) return general;

    uint8_t head[12];
    if (HostSeek(file, 0, HOST_SEEK_SET) != 0 || HostRead(file, head, 12) != 12) return general;
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 12) return general;

    // A file that does not begin like IFF is said to be so whatever its
    // second word holds; for IFF files the size comes first, as the reader
    // checks it first.
    const IlbmFileKind kind = IlbmFileKindOf(head, sizeof head);
    const bool form = kind == ILBM_FILE_ILBM || kind == ILBM_FILE_IFF_FORM;
    const bool list = kind == ILBM_FILE_LIST;
    if (!form && !list && kind != ILBM_FILE_CAT) {
        return code == FLT_ERR_FORMAT ? "the file is not an IFF file (it begins with '" +
                                            PrintableId(head) + "', not FORM or CAT)"
                                      : general;
    }
    const uint32_t size = BigEndian32(head + 4);
    const uint32_t expected = uint32_t(length) - 8;
    if (code == FLT_ERR_FORMAT && size != expected) {
        return "the outer chunk's size does not match the file's length: it says " +
               std::to_string(size) + " bytes follow its header, but " +
               std::to_string(expected) + " do";
    }
    if (list && code == FLT_ERR_NOT_SUPPORTED) return "the file is an IFF LIST, which is not supported";
    if (kind == ILBM_FILE_IFF_FORM && code == FLT_ERR_FORMAT) {
        return "the file is an IFF FORM of type '" + PrintableId(head + 8) +
               "', not an ILBM picture";
    }
    return general;
}

}  // namespace ilbmcli
