"""The project's shared library libilbmhost (with the filter module and the
host kernel it needs), found and declared for ctypes.

Where it is looked for, in order:

1. the folder that the environment variable ILBM_LIBRARY_PATH names (a build
   folder, say);
2. wherever the dynamic loader finds it (LD_LIBRARY_PATH, the folders of
   ldconfig: /usr/local/lib once `ldconfig` has run after `cmake --install`);
3. the library folders of the prefixes `cmake --install` is usually given:
   this Python's own prefix, /usr/local, /usr and ~/.local.
"""

import ctypes
import os
import sys

SONAME = "libilbmhost.so.0"


class PageRecord(ctypes.Structure):
    """IlbmHostPage of ilbm_host.h."""

    _fields_ = [
        ("pageNumber", ctypes.c_int32),
        ("pageCount", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("bitsPerPixel", ctypes.c_int32),
        ("formatId", ctypes.c_int32),
        ("colourKind", ctypes.c_int32),
        ("compressionName", ctypes.c_char * 32),
        ("planes", ctypes.c_int32),
        ("masking", ctypes.c_int32),
        ("transparentColour", ctypes.c_int32),
        ("xAspect", ctypes.c_int32),
        ("yAspect", ctypes.c_int32),
        ("hasDisplayMode", ctypes.c_int32),
        ("displayMode", ctypes.c_uint32),
        ("ham", ctypes.c_int32),
        ("extraHalfBrite", ctypes.c_int32),
        ("indexed", ctypes.c_int32),
        ("transparent", ctypes.c_int32),
        ("hasAlpha", ctypes.c_int32),
        ("ignoredBytes", ctypes.c_uint64),
        ("cycleFrames", ctypes.c_int32),
        ("cycleComplete", ctypes.c_int32),
    ]


class ImageRecord(ctypes.Structure):
    """IlbmHostImage of ilbm_host.h."""

    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("pixels", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("channels", ctypes.c_int32),
        ("palette", ctypes.c_void_p),
        ("paletteCount", ctypes.c_int32),
    ]


SUCCESS = 1
LAYOUT_INDEXED, LAYOUT_RGB, LAYOUT_RGBA = 1, 3, 4
SAVE_NEW, SAVE_APPEND, SAVE_INSERT, SAVE_REPLACE = 0, 1, 2, 3

ROW_DONE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)
NO_ROW_DONE = ROW_DONE(0)  # a null function pointer


def _candidates():
    folder = os.environ.get("ILBM_LIBRARY_PATH")
    if folder:
        yield os.path.join(folder, SONAME)
        yield os.path.join(folder, "libilbmhost.so")
        return
    yield SONAME
    multiarch = getattr(sys.implementation, "_multiarch", None)
    prefixes = [sys.prefix, sys.base_prefix, "/usr/local", "/usr",
                os.path.expanduser("~/.local")]
    for prefix in dict.fromkeys(prefixes):
        for libdir in ("lib", f"lib/{multiarch}" if multiarch else None, "lib64"):
            if libdir:
                yield os.path.join(prefix, libdir, SONAME)


def _load():
    tried = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    raise ImportError(
        "the ilbm library (libilbmhost) was not found: install it with "
        "`cmake --install BUILD`, or name its folder in ILBM_LIBRARY_PATH; tried\n  "
        + "\n  ".join(tried))


lib = _load()

lib.IlbmHostDescribe.argtypes = [ctypes.c_int, ctypes.c_int32, ctypes.POINTER(PageRecord)]
lib.IlbmHostDescribe.restype = ctypes.c_int32
lib.IlbmHostDecode.argtypes = [ctypes.c_int, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p,
                               ctypes.c_size_t, ctypes.c_void_p, ctypes.POINTER(PageRecord),
                               ROW_DONE, ctypes.c_void_p]
lib.IlbmHostDecode.restype = ctypes.c_int32
lib.IlbmHostDecodeFrame.argtypes = [ctypes.c_int, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                    ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ROW_DONE,
                                    ctypes.c_void_p]
lib.IlbmHostDecodeFrame.restype = ctypes.c_int32
lib.IlbmHostFrameDelay.argtypes = [ctypes.c_int, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.POINTER(ctypes.c_uint16), ctypes.POINTER(ctypes.c_uint16)]
lib.IlbmHostFrameDelay.restype = ctypes.c_int32
lib.IlbmHostPalette.argtypes = [ctypes.c_int, ctypes.c_int32, ctypes.c_void_p]
lib.IlbmHostPalette.restype = ctypes.c_int32
lib.IlbmHostSave.argtypes = [ctypes.c_char_p, ctypes.POINTER(ImageRecord), ctypes.c_int32,
                             ctypes.c_int32, ctypes.c_int32]
lib.IlbmHostSave.restype = ctypes.c_int32
lib.IlbmHostDeletePage.argtypes = [ctypes.c_char_p, ctypes.c_int32]
lib.IlbmHostDeletePage.restype = ctypes.c_int32
lib.IlbmHostResultText.argtypes = [ctypes.c_int32]
lib.IlbmHostResultText.restype = ctypes.c_char_p
lib.IlbmHostResultName.argtypes = [ctypes.c_int32]
lib.IlbmHostResultName.restype = ctypes.c_char_p
