// page_query.h - asking the module what one page of a file is like.
#pragma once

#include <cstdint>
#include <string>

#include "files/input_file.h"
#include "ilbm_filter.h"
#include "options.h"

namespace ilbmcli {

// Opens arg as an input of the command (OpenInput with kind) and asks
// fltInfo about a page of it: the one that *named names (QueryNamedPage),
// or with nullptr page 1 as fltInfo describes it. Returns FLT_SUCCESS with
// *info filled and the file open for the command's further questions, or
// the code with *sentence saying in words what is wrong; the file may then
// still be open. CloseInput closes it in either case.
int32_t OpenAndQuery(const std::string &arg, InputKind kind, const PageArg *named, InputFile *in,
                     FileInfo *info, std::string *sentence);

// Describes the first page of the file at path, read as it is stored, and
// closes it again: FLT_SUCCESS with *info filled, or the code.
int32_t QueryFirstPage(const std::string &path, FileInfo *info);

// Asks fltInfo about the page (0 the first page; a negative number, taken
// as the record's unsigned value, or one beyond the last page the last
// page) of an open file, and leaves it open. Returns FLT_SUCCESS with *info
// filled, or the code with *sentence saying in words what is wrong.
int32_t QueryOpenPage(HostFile file, int32_t page, FileInfo *info, std::string *sentence);

// Describes the page that arg names: the first page's description gives
// the page count, against which arg is checked (FLT_ERR_PAGE_NOT_FOUND with
// "there is no page N (the file has M pages)" when it names none).
int32_t QueryNamedPage(HostFile file, const PageArg &arg, FileInfo *info, std::string *sentence);

// The compression name as the module gave it, without reading past its
// field when it lacks a terminating zero.
std::string CompressionName(const FileInfo &info);

}  // namespace ilbmcli
