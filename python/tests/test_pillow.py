"""The Pillow plugin: Image.open against the command's pictures, pages and
colour cycling as frames, saving single and multi-page files, damaged
files."""

import io
import subprocess

import pytest
from PIL import Image, UnidentifiedImageError

import ilbm
import ilbm.pillow  # noqa: F401 - registers the plugin
from conftest import (SAMPLES, cycled_by_command, cycling_page, pictures, run_ilbm,
                      shown_by_command)


@pytest.mark.parametrize("path", pictures(), ids=lambda p: p.name)
def test_open_equals_the_command(tmp_path, path):
    expected = shown_by_command(tmp_path, path)
    if expected is None:
        with pytest.raises(ilbm.IlbmError):
            Image.open(path).load()
        return
    with Image.open(path) as im:
        assert im.format == "ILBM"
        assert im.convert("RGBA").tobytes() == expected.tobytes()


def test_pages_are_frames(tmp_path):
    path = SAMPLES / "pages2.iff"
    with Image.open(path) as im:
        assert (im.n_frames, im.is_animated, im.tell()) == (2, True, 0)
        for frame in range(2):
            im.seek(frame)
            assert im.tell() == frame
            assert im.convert("RGBA").tobytes() == shown_by_command(tmp_path, path, frame + 1).tobytes()
        with pytest.raises(EOFError):
            im.seek(2)


@pytest.mark.parametrize("which", ["king_tut.iff", "two rates"])
def test_cycling_is_frames_with_durations(tmp_path, corpus, ffmpeg, which):
    path = corpus / which
    if which == "two rates":
        path = tmp_path / "two.iff"
        path.write_bytes(cycling_page([(16384, 1, 1, 4), (12288, 3, 5, 7)]))
    expected, delays = cycled_by_command(tmp_path, path)
    with Image.open(path) as im:
        assert (im.n_frames, im.is_animated) == (len(expected), True)
        for frame in range(len(expected)):
            im.seek(frame)
            assert im.tell() == frame
            assert im.info["duration"] == pytest.approx(float(delays[frame] * 1000))
            assert im.info["loop"] == 0
            assert im.convert("RGBA").tobytes() == expected[frame].tobytes(), frame
        with pytest.raises(EOFError):
            im.seek(len(expected))


def test_pages_come_before_cycling(tmp_path, ffmpeg):
    """In a file of several pages the frames are the pages as stored; a
    page's cycling is ilbm.open(path)[i].cycle_frames()."""
    cycling = cycling_page([(16384, 1, 0, 7)])
    path = tmp_path / "two pages.iff"
    body = b"ILBM" + cycling + cycling_page([], width=8)
    path.write_bytes(b"CAT " + len(body).to_bytes(4, "big") + body)
    with Image.open(path) as im:
        assert im.n_frames == 2 and "duration" not in im.info
        assert im.convert("RGBA").tobytes() == shown_by_command(tmp_path, path, 1).tobytes()
    expected, delays = cycled_by_command(tmp_path, path, 1)
    with ilbm.open(path) as picture:
        frames = list(picture[0].cycle_frames("RGBA"))
        assert len(frames) == len(expected) == 8 and picture[1].cycle_frame_count == 0
        for (pixels, delay), shown, wanted in zip(frames, expected, delays):
            assert (pixels.tobytes(), delay) == (shown.tobytes(), wanted)


def test_palette_and_transparency(tmp_path, corpus):
    """A transparent colour is info["transparency"] where the command's PNG
    marks one, and alpha 0 exactly on its pixels."""
    for name in ("starflight.iff", "ilbm8lores.iff", "king_tut.iff"):
        out = tmp_path / "shown.png"
        assert run_ilbm("decode", corpus / name, out).returncode == 0
        with Image.open(corpus / name) as im, Image.open(out) as png:
            assert im.mode == "P"
            assert ("transparency" in im.info) == ("transparency" in png.info), name
            if "transparency" in im.info:
                alpha = im.convert("RGBA").getchannel("A").getdata()
                clear = im.info["transparency"]
                assert all((a == 0) == (n == clear) for a, n in zip(alpha, im.getdata()))
    with Image.open(corpus / "starflight.iff") as im:
        assert im.info["aspect"] == (10, 11)
    with Image.open(corpus / "glass.iff") as im:
        assert im.mode == "RGB"


def test_open_from_a_file_object():
    data = (SAMPLES / "ham6.iff").read_bytes()
    with Image.open(io.BytesIO(data)) as im, Image.open(SAMPLES / "ham6.iff") as named:
        assert im.size == (64, 32)
        assert im.tobytes() == named.tobytes()


@pytest.mark.parametrize("mode", ["RGB", "P", "L", "1", "RGBA", "LA"])
def test_save_loads_back(tmp_path, mode):
    with Image.open(SAMPLES / "gradient8.iff") as source:
        im = source.convert(mode)
    out = tmp_path / "saved.iff"
    im.save(out, format="ILBM")
    with Image.open(out) as back:
        assert back.convert("RGB").tobytes() == im.convert("RGB").tobytes()


def test_save_keeps_a_palette_and_reads_in_netpbm(tmp_path, netpbm):
    with Image.open(SAMPLES / "pages2.iff") as source:
        im = source.copy()  # 4 planes, a palette of 16
    out = tmp_path / "p.iff"
    im.save(out, format="ILBM", compression="none")
    with ilbm.open(out) as picture:
        assert (picture[0].bits_per_pixel, picture[0].compression) == (4, "No Compression")
    ppm = subprocess.run(["ilbmtoppm", str(out)], capture_output=True, check=True).stdout
    assert Image.open(io.BytesIO(ppm)).tobytes() == im.convert("RGB").tobytes()
    with pytest.raises(ValueError):
        im.save(tmp_path / "bad.iff", format="ILBM", compression="lzw")


def test_save_all_makes_a_container(tmp_path):
    with Image.open(SAMPLES / "pages2.iff") as two, Image.open(SAMPLES / "direct24.iff") as rgb:
        out = tmp_path / "album.iff"
        two.save(out, save_all=True, append_images=[rgb])
        with Image.open(out) as back:
            assert back.n_frames == 3
            expected = [two] * 2 + [rgb]
            for frame in range(3):
                back.seek(frame)
                source = expected[frame]
                source.seek(frame if frame < 2 else 0)
                assert back.convert("RGB").tobytes() == source.convert("RGB").tobytes()
    assert "3:" in run_ilbm("pages", out).stdout


def test_damaged_files_raise(tmp_path):
    sample = (SAMPLES / "gradient8.iff").read_bytes()
    cut = tmp_path / "cut.iff"
    cut.write_bytes(sample[: len(sample) // 2])
    with pytest.raises(ilbm.IlbmError) as refused:
        Image.open(cut).load()
    assert refused.value.sentence in str(refused.value)
    text = tmp_path / "text.iff"
    text.write_bytes(b"no picture at all\n")
    with pytest.raises(UnidentifiedImageError):
        Image.open(text)
