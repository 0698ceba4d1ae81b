"""What the tests share: the built `ilbm` command, the real-world files and
the project's samples, named by the environment (CTest sets it), and the one
decision of what a missing corpus or peer means (a skip, or with
ILBM_REQUIRE_CORPUS=1 a failure)."""

import os
import pathlib
import shutil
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
