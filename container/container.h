// container.h - upkeep of a multi-page file in place.
//
// A multi-page file is a CAT chunk whose members follow its 12-byte header:
//
//   offset 0   "CAT "   size = file length - 8   "ILBM"
//   offset 12  FORM <size> ILBM ...   (page 1)
//              other chunk ...        (no number)
//              FORM <size> ILBM ...   (page 2)
//
// Pages are the members that are a FORM of type ILBM, numbered from 1 in file
// order. A page's span is [start, last]: its FORM identifier up to its final
// byte, the pad byte included. Saving and deleting change the file directly:
// the locator finds spans, the block move opens or closes a gap, and the size
// patch keeps the container's size equal to the file's length - 8.
//
// Files: page_locator.cpp the walk over the members, which finds a page or
// tells whether they are whole; cat_header.cpp the empty header and the size
// patch; pieces.cpp the piece-wise copy that every move is made of; move.cpp
// the block move; edit.cpp the edits that a failure takes back (a saved page
// put in place, a span removed).
//
// Every function returns FLT_SUCCESS or a negative code: FLT_ERR_SEEK (-4)
// for a failed seek, FLT_ERR_WRITE (-5) for a failed or short write,
// FLT_ERR_READ (-7) for a failed or short read. The file position afterwards
// is undefined for the caller unless a function says otherwise.
#pragma once

#include <cstdint>

#include "host/host_services.h"

// Size of the piece in which file contents are moved and copied.
constexpr int32_t kMovePiece = 1024;

// Walks the members from offset 12. Returns the page's number when page
// exists (0 stands for 1), with start and last describing it; otherwise the
// number of pages, with start and last describing the last page (callers
// pass -1 to count). Returns 0 for a container without pages (last is 0,
// start untouched). A member header cut short, or a member reaching beyond
// the end of the file, gives FLT_ERR_READ.
int32_t LocatePage(HostFile file, int32_t page, int32_t *start, int32_t *last);

// Whether a container is whole, for an edit that writes behind its members:
// they must end exactly at the end of the file, each with its pad byte, so
// that what is written there lands at a member boundary and inside none of
// them. A file shorter than the 12-byte header, a member header cut short, a
// member reaching beyond the end, or a last member of odd size without its
// pad byte give FLT_ERR_FORMAT. The size field at offset 4 is not looked at:
// an edit patches it.
int32_t CheckMembersWhole(HostFile file);

// Writes the header of a container without members at offset 0: "CAT ",
// size 0, "ILBM". Returns to the position it found, or, when that was 0, to
// the end of the file (offset 12 of a new file).
int32_t WriteEmptyCat(HostFile file);

// Pads the file to an even length with one zero byte if needed and writes
// length - 8 as the big-endian size at offset 4. Leaves the position at 8.
int32_t PatchCatSize(HostFile file);

// Moves the bytes from offset from to the end of the file so that they begin
// at offset to; the file's length changes by to - from. Needs 0 <= from <=
// length and to >= 0.
//
// Opening a gap (from < to) first lengthens the file by the gap; a file that
// cannot grow that far is cut back to its length. When the move fails
// halfway, what was moved is moved back. Either way the file is as it was,
// unless the host fails the repair as well.
//
// Closing a gap (from > to) overwrites the bytes in front of the tail: once it
// has written, a failure leaves the file damaged. RemoveSpan is the form that
// can be taken back.
//
// *changed, when given, tells on a failure whether the file differs from
// what it was.
int32_t MoveFileTail(HostFile file, int32_t from, int32_t to, bool *changed = nullptr);

// Removes [start, end) of a container (8 <= start <= end <= length): the tail
// behind it moves to start, the file ends that much earlier, and the size
// field is patched as PatchCatSize does, a pad byte included. Before the move
// a copy of the removed bytes is appended to the file, so that a failure
// halfway can put the tail and the removed bytes back; the file is then as
// it was, unless the host fails the repair as well. Needs room for end -
// start + 1 more bytes for a while; without it (a full disk) the removal
// goes on without the copy, and a failing move leaves the file damaged.
//
// *changed, when given, tells on a failure whether the file differs from
// what it was.
int32_t RemoveSpan(HostFile file, int32_t start, int32_t end, bool *changed = nullptr);

// Saving a page into a file. The page is written at the end of the file
// (through the driver, by the caller), then put in its place; a container
// that the save fails on is given back as it was.
//
//   SaveTarget target;
//   if (OpenSaveTarget(request, &target) != FLT_SUCCESS) ...   // closed again
//   result = <write the page at target.file's position>;
//   if (result == FLT_SUCCESS) result = PlaceSavedPage(&target, request);
//   if (result == FLT_SUCCESS) result = PatchSaveTargetSize(&target);
//   CloseSaveTarget(&target, result);
//
// What the save has done to the file so far, and what it takes to give it
// back.
struct SaveTarget {
    HostFile file = -1;
    bool multiPage = false;
    bool placing = false;           // the page is to be moved from the end
    uint8_t *copyBuffer = nullptr;  // kMovePiece bytes for placing, taken at opening
    bool created = false;           // a container this save created
    int32_t oldLength = 0;          // of an existing file
    uint8_t oldSize[4] = {};        // of an existing file that was not empty
    int32_t pageStart = 0;          // where the page is written: the end of the file
    int32_t insertedAt = 0;    // the page moved in front of the member there,
    int32_t insertedSize = 0;  // this many bytes (0: nothing moved yet)
    bool sizePatched = false;  // by the removal of a replaced page
    bool damaged = false;      // past the point where it can be given back
};

// Opens the file of the request: a single-page file created anew, or a
// container, created when missing (an empty one), or an existing one whose
// header is checked and whose members must be whole (CheckMembersWhole;
// FLT_ERR_FORMAT otherwise, before anything is written); an empty existing
// file takes a single page when no placement is asked for. Takes the copy
// buffer when the page is to be placed (FLT_ERR_NO_WORK_BUFFER without it).
// Leaves the position at the end of the file, where the page goes. On a
// failure the file is given back and closed.
int32_t OpenSaveTarget(const SaveRequest &request, SaveTarget *t);

// Puts the page that was written at the end of the container in its place:
// in front of page pageNumber (insert), or in the place of page pageNumber
// (replace, which patches the size itself). Does nothing when no placement
// is asked for. Every page is located before anything moves.
int32_t PlaceSavedPage(SaveTarget *t, const SaveRequest &request);

// Brings a container's size up to date, unless placement did.
int32_t PatchSaveTargetSize(SaveTarget *t);

// Closes the file. When result is a failure it first gives a container back:
// an existing one as it was, a created one as an empty container.
void CloseSaveTarget(SaveTarget *t, int32_t result);
