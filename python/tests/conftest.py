"""What the tests share: the built `ilbm` command, the real-world files and
the project's samples, named by the environment (CTest sets it), and the one
decision of what a missing corpus or peer means (a skip, or with
ILBM_REQUIRE_CORPUS=1 a failure)."""

import fractions
import os
import pathlib
import shutil
import struct
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

COMMAND = os.environ.get("ILBM_COMMAND", "ilbm")
CORPUS = pathlib.Path(os.environ.get("ILBM_CORPUS_DIR", HERE.parents[1] / ".." / "shared" / "corpus"))
SAMPLES = pathlib.Path(os.environ.get("ILBM_SAMPLES_DIR", HERE.parents[1] / "samples"))
REQUIRE = os.environ.get("ILBM_REQUIRE_CORPUS") == "1"


def missing(what):
    if REQUIRE:
        pytest.fail(f"{what} is missing")
    pytest.skip(f"{what} is missing")


def run_ilbm(*args):
    # A sanitized command carries its own runtime: the one preloaded into
    # the interpreter is not for it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([COMMAND, *map(str, args)], capture_output=True, text=True, env=env)


def shown_by_command(tmp_path, path, page=None):
    """The command's PNG of a page (`ilbm decode`) as an RGBA Pillow image, or
    None when the command refuses the page."""
    from PIL import Image

    out = tmp_path / f"shown{page or ''}.png"
    args = ["decode", path, out] + (["--page", page] if page else [])
    if run_ilbm(*args).returncode != 0:
        return None
    with Image.open(out) as png:
        return png.convert("RGBA")


def pictures():
    """The real-world files and the samples, as (id, path)."""
    files = []
    for folder in (CORPUS, CORPUS / "variants", SAMPLES):
        if folder.is_dir():
            files += sorted(p for p in folder.iterdir()
                            if p.is_file() and p.suffix not in (".md", ".cpp"))
    return files


@pytest.fixture
def corpus():
    if not CORPUS.is_dir():
        missing(f"the corpus at {CORPUS}")
    return CORPUS


@pytest.fixture
def netpbm():
    if shutil.which("ilbmtoppm") is None:
        missing("netpbm's ilbmtoppm")


@pytest.fixture
def ffmpeg():
    if shutil.which("ffmpeg") is None:
        missing("ffmpeg")


def chunk(name, data):
    return name + struct.pack(">I", len(data)) + data + b"\0" * (len(data) % 2)


def form(kind, chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def cycling_page(ranges, width=16, height=5, planes=3):
    """An uncompressed page of colour numbers (x + y) % 2^planes with CRNG
    ranges of (rate, flags, low, high); 16384 is 60 steps a second."""
    colours = 1 << planes
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, 0, 0, 0, 0, 1, 1,
                       width, height)
    cmap = bytes(c for i in range(colours) for c in (i * 29 % 256, 255 - i * 13, i * 7))
    rows = b""
    for y in range(height):
        for plane in range(planes):
            bits = [((x + y) % colours) >> plane & 1 for x in range(width)]
            row = bytes(sum(b << (7 - i) for i, b in enumerate(bits[at:at + 8]))
                        for at in range(0, width, 8))
            rows += row + b"\0" * (len(row) % 2)
    crngs = [chunk(b"CRNG", struct.pack(">hhhBB", 0, rate, flags, low, high))
             for rate, flags, low, high in ranges]
    return form(b"ILBM", [chunk(b"BMHD", bmhd), chunk(b"CMAP", cmap)] + crngs
                + [chunk(b"BODY", rows)])


def cycled_by_command(tmp_path, path, page=None):
    """The frames `ilbm decode --cycle` writes, as RGBA Pillow images split
    out by ffmpeg, and their delays in seconds (from the APNG's fcTL)."""
    from PIL import Image

    apng = tmp_path / "cycle.png"
    run = run_ilbm("decode", "--cycle", path, apng, *(["--page", page] if page else []))
    assert run.returncode == 0, run.stderr
    data = apng.read_bytes()
    delays, at = [], 8
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"fcTL":
            num, den = struct.unpack(">HH", data[at + 28:at + 32])
            delays.append(fractions.Fraction(num, den or 100))
        at += 12 + length
    split = subprocess.run(["ffmpeg", "-v", "error", "-i", str(apng), "-vsync", "0", "-pix_fmt",
                            "rgba", "-f", "image2", str(tmp_path / "frame%d.png")],
                           capture_output=True, text=True)
    assert split.returncode == 0, split.stderr
    frames = []
    for k in range(len(delays)):
        with Image.open(tmp_path / f"frame{k + 1}.png") as png:
            frames.append(png.convert("RGBA"))
    assert not (tmp_path / f"frame{len(delays) + 1}.png").exists()
    return frames, delays
