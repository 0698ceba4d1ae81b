// page_list.h - the descriptions of every page of a file, as fltInfo gives
// them, in time linear in the number of pages.
//
// fltInfo counts a container's pages on every call, so asking it about each
// page in turn takes time that grows with the square of their number. Here
// it is asked about the first page only, which gives the page count and
// shows that the module can walk the container; one walk over the pages
// (the inspect library's, which takes a page's chunks by the module's rule)
// then describes the other pages. A page the module refuses (no BMHD or
// BODY, a size above its limit, 16 planes, a colour map with more than 8
// planes, HAM with more than 8 planes) is described by fltInfo, so that the
// refusal is the module's own. The walk's description of the first page is
// checked against fltInfo's, field by field, and the walk's page count
// against fltInfo's; when either differs, fltInfo describes every page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ilbm_filter.h"
#include "files/input_file.h"

namespace ilbmcli {

// Describes every page of the open file in order, given fltInfo's
// description of its first page. Returns FLT_SUCCESS, or the code of the
// first page that fltInfo refuses with *sentence saying why.
int32_t DescribePages(const InputFile &in, const FileInfo &first, std::vector<FileInfo> *pages,
                      std::string *sentence);

}  // namespace ilbmcli
