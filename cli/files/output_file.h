// output_file.h - where the command writes a file it makes.
//
// A file is never written in place: the output goes to a temporary file
// beside OUT (or beside the file a symbolic link OUT points to), which is
// renamed over OUT only once it is complete, so that a failure leaves an
// existing OUT as it was. "-" is standard output: the output is made in a
// temporary file of TMPDIR and copied to standard output when complete, so
// that a failure writes nothing there. A device or a named pipe as OUT
// (/dev/null, a FIFO) is written directly. An OUT that cannot be written
// where it stands is refused and left as it is: a symbolic link that loops
// or leads into a missing folder, a file its user may not write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ilbmcli {

struct OutputFile {
    std::string shown;     // OUT as messages name it
    std::string target;    // the file replaced when the output is complete
    std::string temp;      // where the output is made; "" when written to target directly
    bool toStdout = false;
    bool created = false;  // temp exists and is ours to remove
    std::string refusal;   // why OUT cannot be written where it stands, or ""
};

// Settles where arg ("-" for standard output) is written. Nothing is
// created yet.
void PlanOutput(const std::string &arg, OutputFile *out);

// The name to write to: the temporary file, created empty, or the target
// itself when it is written directly. On failure returns "" with *sentence
// saying why.
std::string CreateOutput(OutputFile *out, std::string *sentence);

// The same, opened for writing.
FILE *OpenOutput(OutputFile *out, std::string *sentence);

// Puts the complete output in place: renames the temporary file over the
// target (with the target's permissions, or those of a new file), or copies
// it to standard output. Returns false with *sentence set, leaving the
// target as it was.
bool CommitOutput(OutputFile *out, std::string *sentence);

// Sets aside room for bytes on the disk for file, a new and empty file of
// ours that nothing has been written to yet, where the file system can;
// else does nothing. Writes into room set aside need not find it block by
// block, and a file that replaces OUT then need not be written out to the
// disk at once (ext4 does that for a file renamed over another when its
// room was not yet found).
void ReserveSpace(FILE *file, uint64_t bytes);

// Removes the temporary file of an output that failed. Safe in any state.
void DiscardOutput(OutputFile *out);

// Whether two names reach the same file (a FILE that writing OUT would
// destroy); false when either is missing.
bool SameFile(const std::string &a, const std::string &b);

// The words of a failed open, create or write: the code's sentence and the
// reason the system gave.
std::string OpenFailureWords(int error);
std::string WriteFailureWords(int error);

}  // namespace ilbmcli
