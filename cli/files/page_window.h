// page_window.h - one page of a container as a file of its own, so that the
// module reads that page without walking every member before it.
//
// fltLoad counts a container's pages on every call, so loading each page in
// turn takes time that grows with the square of their number. A window is a
// single-page FORM holding the bytes of the page from its type on and as
// many after it as the module can read for that page: its chunks up to the
// BODY (as the inspect library finds them by the module's rule), 768 bytes
// of its colour map, and for every row of the BODY the most the module
// reads ahead for a row. Every byte the module reads for the page is then
// the byte it would read in the container, at the same distance from the
// page, so the page loads from the window exactly as from the container.
#pragma once

#include <cstdint>

#include "files/input_file.h"
#include "ilbm_inspect.h"

namespace ilbmcli {

// Fills *window with the window of page (its chunks as IlbmWalkPages gave
// them) of the open file: `window->modulePath` opens it, `window->fd` reads
// it, and messages name in's file. Returns false when the page is better
// loaded from the file itself (the page the module cannot read, a window
// too large for the module); *window is then closed. `scratch` is a
// temporary file reused by every window, or -1 to make one.
bool OpenPageWindow(const InputFile &in, const IlbmPageChunks &page, int *scratch,
                    InputFile *window);

}  // namespace ilbmcli
