// page_facts.h - what the inspect library says of a page, in the words and
// JSON fields that info shows, and the decisions decode takes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ilbm_inspect.h"

namespace ilbmcli {

// The facts of page of the open file descriptor; all zero (no header, no
// display mode, no colour map) when they cannot be read.
IlbmPageFacts PageFactsOf(int fd, int32_t page);

// "0x11084: EHB, LACE; NTSC monitor" (or "none" without CAMG).
std::string DisplayModeWords(const IlbmPageFacts &facts);
// "EHB,LACE": the names of the display mode's bits, in a fixed order.
std::string DisplayModeNames(uint32_t mode);

// Bytes of a file as a person reads them, safe on a terminal: printable
// ASCII as it stands, other bytes (control characters, NUL, bytes above
// 0x7E) as \xNN.
std::string PrintableBytes(const uint8_t *bytes, size_t count);
std::string PrintableBytes(const std::string &bytes);

// The texts of one kind ("NAME", "AUTH", "ANNO", "(c) "), joined by
// separator; each as PrintableBytes gives it when printable.
std::string TextsOf(const IlbmPageFacts &facts, const char *id, bool *found,
                    const std::string &separator = "\n", bool printable = false);

// The other chunks' identifiers in file order, each as PrintableBytes
// gives it, joined by separator.
// withTexts false leaves out the text chunks (NAME, AUTH, ANNO, "(c) "),
// for a listing that has shown them on lines of their own.
std::string OtherChunks(const IlbmPageFacts &facts, const std::string &separator,
                        bool withTexts = true);

}  // namespace ilbmcli
