"""Pillow plugin for IFF ILBM pictures, registered on import:

    import ilbm.pillow
    from PIL import Image
    im = Image.open("picture.iff")            # the pages are frames: n_frames, seek, tell
    im.save("copy.iff", format="ILBM")
    im.save("album.iff", save_all=True, append_images=[other])

Colour-mapped pages open as "P" images with their shown palette (and
info["transparency"] for a transparent colour), 24-plane and HAM pages as
"RGB"; info["aspect"] is the pixel shape (width, height) where the page gives
one. A file of one page whose colours cycle opens as the frames of its colour
cycling (those of `ilbm decode --cycle`), each with info["duration"] in
milliseconds and info["loop"] 0 (for ever); in a file of several pages the
frames are the pages, each as stored (ilbm.open(path)[i].cycle_frames() gives
a page's cycling). Saving writes a colour-mapped page where the picture has
at most 256 colours ("P" images keep their palette), else a 24-plane page;
alpha is not kept. With save_all and more than one frame the file is a
multi-page container. The option compression="none" stores the rows
uncompressed.
"""

import os
import tempfile

from PIL import Image, ImageFile, ImagePalette, ImageSequence

import ilbm

FORMAT = "ILBM"
_KINDS = (b"ILBM", b"PBM ", b"ACBM", b"RGB8", b"RGBN", b"DEEP")


def _accept(prefix):
    return (prefix[:4] == b"FORM" and prefix[8:12] in _KINDS) or prefix[:4] == b"CAT "


def _set_mode(image, mode):
    # Pillow 10 keeps the mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class IlbmImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "IFF ILBM picture"
    _close_exclusive_fp_after_loading = False

    def _open(self):
        # The library reads files by descriptor: the bytes go into a memory
        # file, so that any file object Pillow is given will do.
        data = self.fp.read()
        fd = os.memfd_create("ilbm-pillow", os.MFD_CLOEXEC)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        except BaseException:
            os.close(fd)
            raise
        self._picture = ilbm.Picture(path=getattr(self.fp, "name", None), fd=fd)
        self._fp = self.fp  # Pillow lets go of fp after each load
        # The frames: the pages, or the colour cycling of the only one.
        first = self._picture[0]
        self._cycling = len(self._picture) == 1 and first.cycle_frame_count > 1
        self._frames = first.cycle_frame_count if self._cycling else len(self._picture)
        self._frame = -1
        self._seek(0)

    @property
    def n_frames(self):
        return self._frames

    @property
    def is_animated(self):
        return self._frames > 1

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._seek(frame)

    def _seek(self, frame):
        if frame == self._frame:
            return
        page = self._picture[0 if self._cycling else frame]
        shown = frame if self._cycling else 0  # the frame of the page's cycling
        self.fp = self._fp
        self.im = None  # a new image of the page's size, mode and palette
        self._frame = frame
        self._size = (page.width, page.height)
        self.info = {}
        if page.aspect[0] and page.aspect[1]:
            self.info["aspect"] = page.aspect
        if self._cycling:
            self.info["duration"] = float(page.cycle_delay(shown) * 1000)
            self.info["loop"] = 0
        if page.indexed:
            _set_mode(self, "P")
            colours = page.palette(shown)[: 3 << page.bits_per_pixel]
            self.palette = ImagePalette.raw("RGB", colours)
            if page.transparent is not None:
                self.info["transparency"] = page.transparent
            mode = "P"
        else:
            mode = page.mode
            _set_mode(self, mode)
            self.palette = None
        self.tile = [("ilbm", (0, 0) + self._size, 0, (page, mode, shown))]

    def tell(self):
        return self._frame

    def close(self):
        picture = getattr(self, "_picture", None)
        if picture is not None:
            picture.close()
        super().close()


class _Decoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        page, mode, frame = self.args
        self.set_as_raw(page.pixels(mode, as_bytes=True, frame=frame), mode)
        return -1, 0


def _page_of(im):
    """(pixels, width, height, palette) of one frame for ilbm.save."""
    if im.mode == "P":
        numbers = im.tobytes()
        highest = max(numbers, default=0)
        colours = bytes(im.getpalette() or [])[: 3 * (highest + 1)]
        colours += bytes(3 * (highest + 1) - len(colours))
        return numbers, im.width, im.height, colours
    if im.mode not in ("RGB", "RGBA"):
        im = im.convert("RGBA" if "A" in im.mode or "transparency" in im.info else "RGB")
    return im.tobytes(), im.width, im.height, None


def _write(frames, fp, compress):
    with tempfile.TemporaryDirectory(prefix="ilbm-save-") as folder:
        path = os.path.join(folder, "picture.iff")
        for frame in frames:
            pixels, width, height, palette = _page_of(frame)
            write = ilbm.append if len(frames) > 1 else ilbm.save
            write(path, pixels, width, height, palette=palette, compress=compress)
        with open(path, "rb") as saved:
            fp.write(saved.read())


def _compress(im):
    compression = im.encoderinfo.get("compression", "byterun1")
    if compression not in ("byterun1", "none"):
        raise ValueError(f"compression must be 'byterun1' or 'none', not {compression!r}")
    return compression == "byterun1"


def _save(im, fp, filename):
    _write([im], fp, _compress(im))


def _save_all(im, fp, filename):
    frames = []
    for each in [im] + list(im.encoderinfo.get("append_images", [])):
        for frame in ImageSequence.Iterator(each):
            frames.append(frame.copy())
    _write(frames, fp, _compress(im))


Image.register_open(FORMAT, IlbmImageFile, _accept)
Image.register_decoder("ilbm", _Decoder)
Image.register_save(FORMAT, _save)
Image.register_save_all(FORMAT, _save_all)
Image.register_extensions(FORMAT, [".iff", ".ilbm", ".lbm"])
Image.register_mime(FORMAT, "image/x-ilbm")
