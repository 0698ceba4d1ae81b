"""IFF ILBM pictures (the Amiga's interleaved-bitplane images) in Python.

    import ilbm
    with ilbm.open("picture.iff") as picture:
        page = picture[0]
        print(page.width, page.height, page.bits_per_pixel, page.compression)
        rgb = page.pixels()          # a NumPy array (height, width, 3), or bytes

Pages are shown as the `ilbm` command shows them: extra-half-brite colours,
HAM and 24-plane pages as RGB, the transparent colour of a page with masking
2 as alpha. `ilbm.save`, `append`, `insert`, `replace` and `delete` write
pages; every failure of the library raises IlbmError with its sentence.
`import ilbm.pillow` lets Pillow open and save ILBM files.

A page whose colours cycle has the frames `ilbm decode --cycle` writes:

    for pixels, delay in page.cycle_frames():   # delay: seconds, a Fraction
        ...
"""

import fractions as _fractions
import mmap as _mmap
import os as _os
import stat as _stat

from . import _native

try:
    import numpy as _numpy
except ImportError:  # pixels come as bytes
    _numpy = None

__all__ = ["IlbmError", "Page", "Picture", "open", "save", "append", "insert", "replace",
           "delete"]

FORMAT_ILBM, FORMAT_ILBM_MULTI = 111, 112
COLOUR_MAPPED, COLOUR_DIRECT, COLOUR_FIXED = 0, 1, 2


class IlbmError(Exception):
    """A result code of the library: `code` (negative), `name`
    ("FLT_ERR_FORMAT") and `sentence`, which is also the message."""

    def __init__(self, code, path=None):
        self.code = code
        self.name = _native.lib.IlbmHostResultName(code).decode()
        self.sentence = _native.lib.IlbmHostResultText(code).decode()
        self.path = path
        where = f"{path}: " if path is not None else ""
        super().__init__(f"{where}{self.sentence} ({self.name}, {code})")


def _check(code, path=None):
    if code != _native.SUCCESS:
        raise IlbmError(code, path)


_LAYOUTS = {"P": _native.LAYOUT_INDEXED, "RGB": _native.LAYOUT_RGB,
            "RGBA": _native.LAYOUT_RGBA}


class Page:
    """One page of a picture file and its facts."""

    def __init__(self, picture, record):
        self._picture = picture
        self.number = record.pageNumber           # 1 to page_count
        self.page_count = record.pageCount
        self.width = record.width
        self.height = record.height
        self.bits_per_pixel = record.bitsPerPixel  # of the decoded rows: 1-8 or 24
        self.format_id = record.formatId
        self.colour_kind = record.colourKind
        self.compression = record.compressionName.decode("latin-1").rstrip("\0")
        self.planes = record.planes
        self.masking = record.masking
        self.transparent_colour = record.transparentColour
        self.aspect = (record.xAspect, record.yAspect)
        self.display_mode = record.displayMode if record.hasDisplayMode else None
        self.ham = bool(record.ham)
        self.extra_half_brite = bool(record.extraHalfBrite)
        self.indexed = bool(record.indexed)
        # The colour number shown transparent, or None.
        self.transparent = record.transparent if record.transparent >= 0 else None
        self.has_alpha = bool(record.hasAlpha)
        self.ignored_bytes = record.ignoredBytes
        # Colour cycling: the frames of one whole period (0 when no range
        # turns), and whether they are all of it (False: cut at 3600 frames
        # or five minutes).
        self.cycle_frame_count = record.cycleFrames
        self.cycle_complete = bool(record.cycleComplete)

    @property
    def mode(self):
        """How pixels() gives the page by default: "RGBA" where pixels may be
        transparent, else "RGB"."""
        return "RGBA" if self.has_alpha else "RGB"

    def __repr__(self):
        return (f"<ilbm.Page {self.number}/{self.page_count} {self.width}x{self.height} "
                f"{self.bits_per_pixel} bits {self.compression!r}>")

    def palette(self, frame=0):
        """The 256 colours an indexed page shows (in frame `frame` of its
        colour cycling), as 768 bytes of red, green and blue (black beyond
        the page's colours)."""
        colours = (_native.ctypes.c_uint8 * 768)()
        fd = self._picture._fileno()
        if frame == 0:
            _check(_native.lib.IlbmHostPalette(fd, self.number, colours), self._picture.path)
            return bytes(colours)
        # The colours come before the first row; the decoding stops there.
        row = (_native.ctypes.c_uint8 * max(self.width, 1))()
        result = _native.lib.IlbmHostDecodeFrame(fd, self.number, self._frame(frame),
                                                 _native.LAYOUT_INDEXED, row, len(row), colours,
                                                 _STOP_AFTER_A_ROW, None)
        if result != _ENOUGH:
            _check(result, self._picture.path)
        return bytes(colours)

    def _frame(self, frame, frames=None):
        """frame, checked: 0 to frames - 1 (by default the cycling's frames,
        or frame 0 alone for a page without)."""
        frames = max(self.cycle_frame_count, 1) if frames is None else frames
        if not isinstance(frame, int) or not 0 <= frame < frames:
            raise ValueError(f"frame must be 0 to {frames - 1}, not {frame!r}" if frames else
                             "the page's colours do not cycle")
        return frame

    def cycle_delay(self, frame):
        """How long frame `frame` of the colour cycling shows, in seconds (a
        Fraction)."""
        num, den = _native.ctypes.c_uint16(), _native.ctypes.c_uint16()
        _check(_native.lib.IlbmHostFrameDelay(self._picture._fileno(), self.number,
                                              self._frame(frame, self.cycle_frame_count),
                                              num, den),
               self._picture.path)
        return _fractions.Fraction(num.value, den.value or 1)

    def cycle_frames(self, mode=None, as_bytes=False):
        """The frames of the page's colour cycling, one whole period of them,
        as (pixels, delay) pairs: pixels as pixels() gives them, delay in
        seconds (a Fraction). They play one after the other, then again from
        the first. A page without cycling has none."""
        for frame in range(self.cycle_frame_count):
            yield self.pixels(mode, as_bytes, frame), self.cycle_delay(frame)

    def pixels(self, mode=None, as_bytes=False, frame=0):
        """The decoded pixels: mode "RGB", "RGBA" or, for an indexed page,
        "P" (one colour number a pixel; see palette()). A NumPy array of
        (height, width, channels), or (height, width) for "P", where NumPy is
        present and as_bytes is false; bytes otherwise, row after row. With
        frame, that frame of the page's colour cycling (0: the page as
        stored)."""
        mode = mode or self.mode
        if mode not in _LAYOUTS:
            raise ValueError(f"mode must be 'RGB', 'RGBA' or 'P', not {mode!r}")
        layout = _LAYOUTS[mode]
        frame = self._frame(frame)
        stride = self.width * layout
        size = stride * self.height
        if _numpy is not None and not as_bytes:
            shape = (self.height, self.width) if layout == 1 else (self.height, self.width, layout)
            array = _numpy.zeros(shape, dtype=_numpy.uint8)
            self._decode(layout, stride, array.ctypes.data, frame)
            return array
        # Memory that is touched only as rows arrive, as numpy.zeros gives:
        # a page whose header claims more than its file holds costs no more
        # than the rows it has.
        with _mmap.mmap(-1, max(size, 1)) as memory:
            anchor = _native.ctypes.c_char.from_buffer(memory)
            try:
                self._decode(layout, stride, _native.ctypes.addressof(anchor), frame)
            finally:
                del anchor
            return memory[:size]

    def _decode(self, layout, stride, address, frame):
        _check(_native.lib.IlbmHostDecodeFrame(self._picture._fileno(), self.number, frame,
                                               layout, address, stride, None,
                                               _native.NO_ROW_DONE, None),
               self._picture.path)


_ENOUGH = 2
_STOP_AFTER_A_ROW = _native.ROW_DONE(lambda row, user: _ENOUGH)


_OPEN_READ = -10


def _open_file(path):
    """A descriptor of the file at path; a named pipe, folder or device is
    refused without waiting on it (the library reads a file more than once)."""
    fd = _os.open(path, _os.O_RDONLY | _os.O_CLOEXEC | _os.O_NONBLOCK)
    try:
        if not _stat.S_ISREG(_os.fstat(fd).st_mode):
            raise IlbmError(_OPEN_READ, path)
        _os.set_blocking(fd, True)
    except BaseException:
        _os.close(fd)
        raise
    return fd


class Picture:
    """An open picture file: a sequence of its pages."""

    def __init__(self, path=None, fd=None):
        self.path = path
        self._fd = None
        self._fd = fd if fd is not None else _open_file(path)
        try:
            first = _native.PageRecord()
            _check(_native.lib.IlbmHostDescribe(self._fd, 1, first), path)
            self.pages = [Page(self, first)]
            for number in range(2, first.pageCount + 1):
                record = _native.PageRecord()
                _check(_native.lib.IlbmHostDescribe(self._fd, number, record), path)
                self.pages.append(Page(self, record))
        except BaseException:
            self.close()
            raise

    def _fileno(self):
        if self._fd is None:
            raise ValueError("the picture is closed")
        return self._fd

    def close(self):
        if self._fd is not None:
            _os.close(self._fd)
            self._fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __len__(self):
        return len(self.pages)

    def __getitem__(self, index):
        return self.pages[index]

    def __iter__(self):
        return iter(self.pages)


def open(path):  # noqa: A001 - the package's own open, as in PIL.Image.open
    """Opens the picture file at path and describes its pages."""
    return Picture(_os.fspath(path))


def _image_record(pixels, width, height, palette):
    """An IlbmHostImage of pixels and the object that keeps its bytes alive."""
    if _numpy is not None and isinstance(pixels, _numpy.ndarray):
        array = _numpy.ascontiguousarray(pixels, dtype=_numpy.uint8)
        if array.ndim == 2:
            channels = 1
        elif array.ndim == 3 and array.shape[2] in (3, 4):
            channels = array.shape[2]
        else:
            raise ValueError("pixels must be (height, width), (height, width, 3) or "
                             "(height, width, 4)")
        height, width = array.shape[0], array.shape[1]
        data = array.tobytes()
    else:
        if width is None or height is None:
            raise ValueError("pixels given as bytes need a width and a height")
        data = bytes(pixels)
        if width <= 0 or height <= 0 or len(data) % (width * height) != 0:
            raise ValueError(f"{len(data)} bytes are no picture of {width} x {height} pixels")
        channels = len(data) // (width * height)
    if palette is not None:
        if channels != 1:
            raise ValueError("a picture with a palette has one colour number a pixel")
        colours = bytes(palette)
        if len(colours) % 3 != 0 or not 3 <= len(colours) <= 768:
            raise ValueError("the palette must be 1 to 256 colours of red, green and blue")
        if max(data, default=0) >= len(colours) // 3:
            raise ValueError("a pixel's colour number is beyond the palette")
    elif channels not in (3, 4):
        raise ValueError("pixels without a palette must be RGB or RGBA (3 or 4 bytes each)")
    keep = [_native.ctypes.create_string_buffer(data, len(data))]
    record = _native.ImageRecord()
    record.width, record.height, record.channels = width, height, channels
    record.stride = width * channels
    record.pixels = _native.ctypes.addressof(keep[0])
    if palette is not None:
        keep.append(_native.ctypes.create_string_buffer(colours, len(colours)))
        record.palette = _native.ctypes.addressof(keep[1])
        record.paletteCount = len(colours) // 3
    return record, keep


_PAGE_NOT_FOUND = -310


def _save(path, pixels, width, height, palette, compress, placement, page):
    path = _os.fspath(path)
    if placement in (_native.SAVE_INSERT, _native.SAVE_REPLACE):
        # A page number is 1 to the page count (one more to insert at the
        # end); the module would make any other an append or the last page.
        with open(path) as picture:
            last = len(picture) + (1 if placement == _native.SAVE_INSERT else 0)
        if not isinstance(page, int) or not 1 <= page <= last:
            raise IlbmError(_PAGE_NOT_FOUND, path)
    record, keep = _image_record(pixels, width, height, palette)
    result = _native.lib.IlbmHostSave(_os.fsencode(path), record, placement, page,
                                      0 if compress else 1)
    del keep
    _check(result, path)


def save(path, pixels, width=None, height=None, palette=None, compress=True):
    """Writes a new single-page file: pixels as a NumPy array of (height,
    width, 3 or 4), or bytes with width and height; with palette (bytes of
    red, green, blue), one colour number a pixel. A picture of at most 256
    colours becomes a colour-mapped page, any other a 24-plane page; alpha is
    not kept. The file is replaced only once the new one is complete."""
    _save(path, pixels, width, height, palette, compress, _native.SAVE_NEW, 0)


def append(path, pixels, width=None, height=None, palette=None, compress=True):
    """Adds a page at the end of the multi-page file at path, made when
    missing."""
    _save(path, pixels, width, height, palette, compress, _native.SAVE_APPEND, 0)


def insert(path, page, pixels, width=None, height=None, palette=None, compress=True):
    """Adds a page before page `page` (from 1) of a multi-page file."""
    _save(path, pixels, width, height, palette, compress, _native.SAVE_INSERT, page)


def replace(path, page, pixels, width=None, height=None, palette=None, compress=True):
    """Puts a page in place of page `page` (from 1) of a multi-page file."""
    _save(path, pixels, width, height, palette, compress, _native.SAVE_REPLACE, page)


def delete(path, page):
    """Removes page `page` (from 1) of a multi-page file in place."""
    path = _os.fspath(path)
    _check(_native.lib.IlbmHostDeletePage(_os.fsencode(path), page), path)
