"""The package `ilbm`: pages and their facts, pixels against the command's,
saving and page edits read back by the command and by netpbm, and damaged
files."""

import os
import struct
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import ilbm
from conftest import (SAMPLES, chunk, cycled_by_command, cycling_page, form, pictures, run_ilbm,
                      shown_by_command)


@pytest.mark.parametrize("path", pictures(), ids=lambda p: p.name)
def test_pixels_equal_the_commands(tmp_path, path):
    expected = shown_by_command(tmp_path, path)
    if expected is None:
        with pytest.raises(ilbm.IlbmError) as refused:
            with ilbm.open(path) as picture:
                picture[0].pixels()
        assert refused.value.sentence and refused.value.code < 0
        return
    with ilbm.open(path) as picture:
        page = picture[0]
        pixels = page.pixels()
    assert pixels.shape == (page.height, page.width, len(page.mode))
    ours = Image.frombytes(page.mode, (page.width, page.height), pixels.tobytes())
    assert ours.convert("RGBA").tobytes() == expected.tobytes()


def test_every_page_of_a_container(tmp_path):
    with ilbm.open(SAMPLES / "pages2.iff") as picture:
        assert len(picture) == 2
        for page in picture:
            assert (page.number, page.page_count, page.format_id) == (page.number, 2, 112)
            expected = shown_by_command(tmp_path, SAMPLES / "pages2.iff", page.number)
            shown = Image.frombytes("RGB", (page.width, page.height), page.pixels(as_bytes=True))
            assert shown.convert("RGBA").tobytes() == expected.tobytes()


@pytest.mark.parametrize("name, facts", [
    ("fashion.iff", dict(width=320, height=256, bits_per_pixel=24, planes=6, ham=True,
                         compression="Run Length + HAM6", indexed=False)),
    ("rt64.iff", dict(bits_per_pixel=6, extra_half_brite=True, indexed=True,
                      compression="No Compression", display_mode=0x4080)),
    ("starflight.iff", dict(masking=2, transparent_colour=0, aspect=(10, 11), indexed=True)),
    ("ref.iff", dict(bits_per_pixel=24, colour_kind=ilbm.COLOUR_DIRECT, ham=False,
                     display_mode=0)),
    ("porsche930.iff", dict(ignored_bytes=92)),
])
def test_facts(corpus, name, facts):
    with ilbm.open(corpus / name) as picture:
        page = picture[0]
        for key, value in facts.items():
            got = getattr(page, key)
            assert (got.rstrip() if isinstance(got, str) else got) == value, key


def test_colour_numbers_and_palette(corpus):
    with ilbm.open(corpus / "rt64.iff") as picture:
        page = picture[0]
        numbers = page.pixels("P")
        colours = numpy.frombuffer(page.palette(), dtype=numpy.uint8).reshape(256, 3)
        assert numbers.shape == (page.height, page.width)
        # Colours 32 to 63 are 0 to 31 at half brightness.
        assert (colours[32:64] == colours[:32] // 2).all()
        assert (colours[numbers] == page.pixels("RGB")).all()
    with ilbm.open(corpus / "fashion.iff") as picture, pytest.raises(ilbm.IlbmError):
        picture[0].pixels("P")  # HAM pages have no colour numbers


def test_bytes_without_numpy():
    program = (
        "import sys; sys.modules['numpy'] = None\n"
        "import ilbm\n"
        f"page = ilbm.open({str(SAMPLES / 'gradient8.iff')!r})[0]\n"
        "data = page.pixels()\n"
        "assert isinstance(data, bytes) and len(data) == page.width * page.height * 3\n"
        "print(data[:6].hex())\n")
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         cwd=str(SAMPLES.parent / "python"))
    assert run.returncode == 0, run.stderr
    page = ilbm.open(SAMPLES / "gradient8.iff")[0]
    assert run.stdout.strip() == page.pixels()[0, :2].tobytes().hex()


def picture_of(colours, alpha=False, width=29, height=13):
    """A picture of `colours` distinct colours (0: one for nearly every pixel)."""
    y, x = numpy.mgrid[0:height, 0:width]
    v = (x * height + y) if colours == 0 else (x + width * y) % colours
    channels = [(v * 7) % 256, v >> 3, (255 - v) % 256] + ([x * 9 % 256] if alpha else [])
    return numpy.stack(channels, axis=-1).astype(numpy.uint8)


def ppm_pixels(data):
    """The pixels of a binary PPM of maxval 255."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return numpy.frombuffer(data[at + 1:], dtype=numpy.uint8).reshape(height, width, 3)


# Ranges of 4 and 3 colours at 60 and 45 steps a second: 6 frames of
# different delays.
TWO_RATES = [(16384, 1, 1, 4), (12288, 3, 5, 7)]


@pytest.mark.parametrize("which", ["king_tut.iff", "two rates"])
def test_cycle_frames_equal_the_commands(tmp_path, corpus, ffmpeg, which):
    path = corpus / which
    if which == "two rates":
        path = tmp_path / "two.iff"
        path.write_bytes(cycling_page(TWO_RATES))
    expected, delays = cycled_by_command(tmp_path, path)
    with ilbm.open(path) as picture:
        page = picture[0]
        assert (page.cycle_frame_count, page.cycle_complete) == (len(expected), True)
        frames = list(page.cycle_frames("RGBA"))
        assert [delay for _, delay in frames] == delays
        for k, (pixels, _) in enumerate(frames):
            assert pixels.tobytes() == expected[k].tobytes(), k
            # The colour numbers stay; the colours of the frame turn.
            colours = numpy.frombuffer(page.palette(k), numpy.uint8).reshape(256, 3)
            assert (colours[page.pixels("P", frame=k)] == pixels[:, :, :3]).all(), k
        assert page.pixels(frame=0).tobytes() == page.pixels().tobytes()
        for frame in (-1, len(expected), 1.0):
            with pytest.raises(ValueError):
                page.pixels(frame=frame)


def test_a_still_page_has_no_cycle_frames(corpus):
    with ilbm.open(corpus / "glass.iff") as picture:
        page = picture[0]
        assert page.cycle_frame_count == 0 and list(page.cycle_frames()) == []
        with pytest.raises(ValueError):
            page.cycle_delay(0)
        with pytest.raises(ValueError):
            page.pixels(frame=1)


@pytest.mark.parametrize("colours, alpha, bits", [(2, False, 1), (16, False, 4),
                                                  (200, True, 8), (0, False, 24)])
@pytest.mark.parametrize("compress", [True, False])
def test_saved_pictures_load_in_netpbm(tmp_path, netpbm, colours, alpha, bits, compress):
    pixels = picture_of(colours, alpha)
    path = tmp_path / "saved.iff"
    ilbm.save(path, pixels, compress=compress)
    with ilbm.open(path) as picture:
        assert picture[0].bits_per_pixel == bits
        assert picture[0].compression == ("Run Length" if compress else "No Compression")
    ppm = subprocess.run(["ilbmtoppm", str(path)], capture_output=True, check=True).stdout
    assert (ppm_pixels(ppm) == pixels[:, :, :3]).all()


def test_saved_palette_keeps_numbers(tmp_path):
    numbers = (numpy.arange(12 * 7).reshape(7, 12) % 5).astype(numpy.uint8)
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 200, 100, 50])
    path = tmp_path / "p.iff"
    ilbm.save(path, numbers, palette=palette)
    with ilbm.open(path) as picture:
        page = picture[0]
        assert page.bits_per_pixel == 3
        assert (page.pixels("P") == numbers).all()
        assert page.palette()[:15] == palette
    # As bytes with the size given, too.
    ilbm.save(path, numbers.tobytes(), 12, 7, palette=palette)
    assert (ilbm.open(path)[0].pixels("P") == numbers).all()


@pytest.mark.parametrize("call, message", [
    (lambda p: ilbm.save(p, b"\0" * 10, 3, 3), "no picture of 3 x 3"),
    (lambda p: ilbm.save(p, numpy.zeros((4, 4), numpy.uint8)), "RGB or RGBA"),
    (lambda p: ilbm.save(p, numpy.full((4, 4), 3, numpy.uint8), palette=b"\0" * 6),
     "beyond the palette"),
])
def test_save_refuses_what_is_no_picture(tmp_path, call, message):
    with pytest.raises(ValueError, match=message):
        call(tmp_path / "x.iff")
    assert not (tmp_path / "x.iff").exists()


def test_failed_save_leaves_the_file(tmp_path):
    path = tmp_path / "kept.iff"
    ilbm.save(path, picture_of(4))
    before = path.read_bytes()
    with pytest.raises(ilbm.IlbmError) as refused:
        ilbm.save(path, numpy.zeros((1, 70000, 3), numpy.uint8))  # too wide for a page
    assert refused.value.name == "FLT_ERR_RANGE"
    assert path.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.iff"]
    # A replaced file keeps its permissions.
    path.chmod(0o640)
    ilbm.save(path, picture_of(16))
    assert path.stat().st_mode & 0o777 == 0o640 and path.read_bytes() != before


def page_colours(path):
    """The first pixel's red of every page: which picture each page is."""
    with ilbm.open(path) as picture:
        return [int(page.pixels()[0, 0, 0]) for page in picture]


def flat(red):
    pixels = numpy.zeros((5, 6, 3), numpy.uint8)
    pixels[:, :, 0] = red
    return pixels


def test_page_edits(tmp_path):
    path = tmp_path / "album.iff"
    for red in (10, 20, 30):
        ilbm.append(path, flat(red))
    assert page_colours(path) == [10, 20, 30]
    ilbm.insert(path, 1, flat(40))
    assert page_colours(path) == [40, 10, 20, 30]
    ilbm.insert(path, 5, flat(50))  # one beyond the last: at the end
    ilbm.replace(path, 2, flat(60))
    assert page_colours(path) == [40, 60, 20, 30, 50]
    ilbm.delete(path, 3)
    assert page_colours(path) == [40, 60, 30, 50]
    pages = run_ilbm("pages", path)
    assert pages.returncode == 0 and len(pages.stdout.splitlines()) == 4

    before = path.read_bytes()
    for edit in (lambda: ilbm.insert(path, 6, flat(1)), lambda: ilbm.insert(path, 0, flat(1)),
                 lambda: ilbm.replace(path, 5, flat(1)), lambda: ilbm.delete(path, 5)):
        with pytest.raises(ilbm.IlbmError) as refused:
            edit()
        assert refused.value.name == "FLT_ERR_PAGE_NOT_FOUND"
    assert path.read_bytes() == before

    single = tmp_path / "single.iff"
    ilbm.save(single, flat(1))
    with pytest.raises(ilbm.IlbmError):
        ilbm.append(single, flat(2))  # a single page is no container
    with pytest.raises(ilbm.IlbmError):
        ilbm.delete(single, 1)
    assert page_colours(single) == [1]


def huge_header():
    """A page that claims 65535 x 65535 pixels of 8 planes with 64 bytes of rows."""
    bmhd = struct.pack(">HHhhBBBBHBBhh", 65535, 65535, 0, 0, 8, 0, 1, 0, 0, 1, 1, 320, 200)
    return form(b"ILBM", [chunk(b"BMHD", bmhd), chunk(b"BODY", b"\x55" * 64)])


def damaged():
    sample = (SAMPLES / "pages2.iff").read_bytes()
    cases = [("empty", b""), ("text", b"hello world, this is no picture\n"),
             ("header alone", b"FORM\0\0\0\4ILBM"),
             ("cut in half", sample[:len(sample) // 2]),
             ("outer size too large", b"CAT \x7f\xff\xff\xf0" + sample[8:]),
             ("65535 x 65535 with a tiny body", huge_header())]
    for at in range(0, len(sample), 3):
        changed = bytearray(sample)
        changed[at] ^= 0xA5
        cases.append((f"byte {at} changed", bytes(changed)))
    return cases


def test_damaged_files_raise_or_show(tmp_path):
    """A picture or IlbmError, never a crash; the named cases as the command
    shows them."""
    for what, data in damaged():
        path = tmp_path / "damaged.iff"
        path.write_bytes(data)
        try:
            with ilbm.open(path) as picture:
                shown = picture[0].pixels("RGBA")
                for page in picture:
                    page.pixels()
        except ilbm.IlbmError as error:
            assert error.sentence in str(error) and error.code < 0, what
            shown = None
        except MemoryError:  # a machine that will not lend the huge page's room
            assert what.startswith("65535"), what
            shown = None
        if "changed" not in what:
            expected = shown_by_command(tmp_path, path)
            assert (shown is None) == (expected is None), what
            if shown is not None:
                assert shown.tobytes() == expected.tobytes(), what


def test_error_carries_the_sentence(tmp_path):
    path = tmp_path / "text.iff"
    path.write_bytes(b"hello world\n")
    with pytest.raises(ilbm.IlbmError) as refused:
        ilbm.open(path)
    assert refused.value.name == "FLT_ERR_FORMAT"
    assert str(refused.value) == f"{path}: {refused.value.sentence} (FLT_ERR_FORMAT, -9)"
    with pytest.raises(FileNotFoundError):
        ilbm.open(tmp_path / "missing.iff")
    # Neither a named pipe nor a folder is waited on or read.
    os.mkfifo(tmp_path / "pipe.iff")
    for path in (tmp_path / "pipe.iff", tmp_path):
        with pytest.raises(ilbm.IlbmError) as refused:
            ilbm.open(path)
        assert refused.value.name == "FLT_ERR_OPEN_READ"
