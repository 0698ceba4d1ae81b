// page_query.h - asking the module what one page of a file is like.
#pragma once

#include <cstdint>
#include <string>

#include "ilbm_filter.h"
#include "options.h"

namespace ilbmcli {

// Opens path read-only, asks fltInfo about the page (0 the first page; a
// negative number, taken as the record's unsigned value, or one beyond the
// last page the last page) and closes the file. Returns FLT_SUCCESS with
// *info filled, or the code with *sentence saying in words what is wrong.
int32_t QueryPage(const std::string &path, int32_t page, FileInfo *info, std::string *sentence);

// The two halves of QueryPage, for a command that goes on to load the page
// it described from the same open file. OpenToRead gives the handle, or -1
// with *sentence saying why; QueryOpenPage leaves the file open.
HostFile OpenToRead(const std::string &path, std::string *sentence);
int32_t QueryOpenPage(HostFile file, int32_t page, FileInfo *info, std::string *sentence);

// Describes the page that arg names: the first page's description gives
// the page count, against which arg is checked (FLT_ERR_PAGE_NOT_FOUND with
// "there is no page N (the file has M pages)" when it names none).
int32_t QueryNamedPage(HostFile file, const PageArg &arg, FileInfo *info, std::string *sentence);

// The compression name as the module gave it, without reading past its
// field when it lacks a terminating zero.
std::string CompressionName(const FileInfo &info);

}  // namespace ilbmcli
