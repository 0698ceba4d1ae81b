#!/bin/sh
# The package as a user installs it: the project's libraries installed with
# `cmake --install` into the prefix of a virtual environment, the package
# with pip and nothing from the network, then a picture read with neither
# ILBM_LIBRARY_PATH nor the build folder in sight.
# Usage: installed.sh BUILD PYTHON VENV PACKAGE SAMPLE
set -eu
build=$1 python=$2 venv=$3 package=$4 sample=$5
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
cmake --install "$build" --prefix "$venv" --component Unspecified > /dev/null
"$venv/bin/python" -m pip install --no-index --quiet "$package"
cd /
env -u ILBM_LIBRARY_PATH -u PYTHONPATH "$venv/bin/python" - "$sample" "$venv" <<'PY'
import sys
import ilbm, ilbm.pillow
from PIL import Image
assert ilbm.__file__.startswith(sys.argv[2]), ilbm.__file__
assert ilbm._native.lib._name.startswith(sys.argv[2]), ilbm._native.lib._name
with Image.open(sys.argv[1]) as im:
    im.load()
    print(im.size, im.mode)
PY
