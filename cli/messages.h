// messages.h - what the command tells a person when something goes wrong.
//
// A refusal names the file, says in words what is wrong and names the code:
//   ilbm: photo.iff: the outer chunk's size does not match the file's length
//   (FLT_ERR_FORMAT, -9)
// Everything here goes to standard error; standard output carries only what
// a command was asked to print.
#pragma once

#include <cstdint>
#include <string>

#include "ilbm_filter.h"

namespace ilbmcli {

// Prints "ilbm: FILE: SENTENCE (NAME, CODE)" and returns kExitFailure.
int Refuse(const std::string &file, const std::string &sentence, int32_t code);

// Prints "ilbm: REASON" and "see 'ilbm --help'", and returns kExitUsage.
int UsageError(const std::string &reason);

// The sentence for a code that the header reader gave for an open file.
// For FLT_ERR_FORMAT and FLT_ERR_NOT_SUPPORTED it looks at the first 12
// bytes of the file itself to say what is wrong: the outer chunk's size
// against the file's length, not an IFF file, a FORM of another type, a
// LIST. Otherwise, and when it cannot tell, it is the code's own sentence.
std::string HeaderFailureSentence(HostFile file, int32_t code);

// A chunk identifier or form type as a person reads it: its 4 bytes as
// PrintableBytes (page_facts.h) gives them.
std::string PrintableId(const uint8_t id[4]);

// A count with its noun: "1 byte", "92 bytes", "0 bytes".
std::string CountOf(int64_t count, const char *one, const char *many);

}  // namespace ilbmcli
