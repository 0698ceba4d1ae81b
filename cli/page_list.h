// page_list.h - the descriptions of every page of a file, as fltInfo gives
// them, in time linear in the number of pages.
//
// fltInfo counts a container's pages on every call, so asking it about each
// page in turn takes time that grows with the square of their number. Here
// it is asked about the first page only, which gives the page count and
// shows that the module can walk the container; one walk over the chunks
// (the inspect library's) then describes the other pages, as the module
// reads a page's header: from its chunks up to the BODY, in order. A page
// whose description the walk cannot be sure of is described by fltInfo:
//   - a page whose header the module would read past the page's own chunks
//     (no BMHD or no BODY within them, a chunk that runs past the page
//     before the BODY, a BMHD other than 20 bytes or a CAMG other than 4,
//     after which the module reads on from where the walk does not);
//   - a page the module refuses (a size above its limit, 16 planes, a colour
//     map with more than 8 planes, HAM with more than 8 planes), so that the
//     refusal is the module's own.
// The walk's description of the first page is checked against fltInfo's,
// field by field, and the walk's page count against fltInfo's; when either
// differs (the module reads a file differently than described here),
// fltInfo describes every page.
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
