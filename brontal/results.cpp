// results.cpp - the name and the plain-words meaning of each result code.

#include <cstdint>

#include "brontal.h"

namespace {

struct ResultWords {
    int32_t code;
    const char *name;
    const char *text;
};

constexpr ResultWords kResults[] = {
    {FLT_SUCCESS, "FLT_SUCCESS", "the operation succeeded"},
    {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY", "there is not enough memory"},
    {FLT_ERR_NO_WORK_BUFFER, "FLT_ERR_NO_WORK_BUFFER",
     "there is not enough memory for a work buffer"},
    {FLT_ERR_SEEK, "FLT_ERR_SEEK", "a position in the file could not be reached"},
    {FLT_ERR_WRITE, "FLT_ERR_WRITE", "the file could not be written (the disk may be full)"},
    {FLT_ERR_READ, "FLT_ERR_READ", "the file could not be read or ends too early"},
    {FLT_ERR_NO_FILE_NAME, "FLT_ERR_NO_FILE_NAME", "no file name was given"},
    {FLT_ERR_FORMAT, "FLT_ERR_FORMAT", "the file is not a usable ILBM file"},
    {FLT_ERR_OPEN_READ, "FLT_ERR_OPEN_READ", "the file could not be opened for reading"},
    {FLT_ERR_RANGE, "FLT_ERR_RANGE", "the width or height of the picture is too large"},
    {FLT_ERR_OPEN, "FLT_ERR_OPEN", "the file could not be opened or created for writing"},
    {FLT_ERR_NO_DATA, "FLT_ERR_NO_DATA", "the picture data ends before the last row"},
    {FLT_ERR_NOT_SUPPORTED, "FLT_ERR_NOT_SUPPORTED", "this kind of file or page is not supported"},
    {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL", "the bits per pixel must be 1 to 8 or 24"},
    {FLT_ERR_DATA_OVERRUN, "FLT_ERR_DATA_OVERRUN", "the compressed data of a row is damaged"},
    {FLT_ERR_NO_PAGES, "FLT_ERR_NO_PAGES", "the container holds no ILBM page"},
    {FLT_ERR_PAGE_NOT_FOUND, "FLT_ERR_PAGE_NOT_FOUND", "there is no such page"},
    {FLT_ERR_ONLY_PAGE, "FLT_ERR_ONLY_PAGE", "the only page of a file cannot be deleted"},
};

const ResultWords *Find(int32_t code) {
    for (const ResultWords &words : kResults) {
        if (words.code == code) return &words;
    }
    return nullptr;
}

}  // namespace

extern "C" {

const char *BrontalResultName(int32_t code) {
    const ResultWords *words = Find(code);
    return words != nullptr ? words->name : "FLT_UNKNOWN";
}

const char *BrontalResultText(int32_t code) {
    const ResultWords *words = Find(code);
    return words != nullptr ? words->text : "unknown result code";
}

}  // extern "C"
