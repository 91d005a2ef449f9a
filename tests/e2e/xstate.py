"""What the X server says about its screensaver and the cursor, read with
ctypes from libXss and libXfixes."""

import ctypes
import ctypes.util

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_xss = ctypes.CDLL(ctypes.util.find_library("Xss"))
_xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]


class _SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


_xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(_SaverInfo)
_xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_SaverInfo)]
_xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
_xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

SCREENSAVER_OFF, SCREENSAVER_ON, SCREENSAVER_DISABLED = 0, 1, 3


class _Display:
    def __init__(self, name):
        self.d = _x11.XOpenDisplay(name.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + name)

    def __enter__(self):
        return self.d

    def __exit__(self, *exc):
        _x11.XCloseDisplay(self.d)


def saver_state(display):
    """The X server's screensaver state: ON while its own screensaver runs."""
    with _Display(display) as d:
        info = _xss.XScreenSaverAllocInfo()
        _xss.XScreenSaverQueryInfo(d, _x11.XDefaultRootWindow(d), info)
        state = info.contents.state
        _x11.XFree(info)
        return state


def cursor_blank(display):
    """True when the cursor the server shows now has no visible pixel."""
    with _Display(display) as d:
        image = _xfixes.XFixesGetCursorImage(d)
        if not image:
            return False
        c = image.contents
        blank = all((c.pixels[i] >> 24) & 0xFF == 0 for i in range(c.width * c.height))
        _x11.XFree(image)
        return blank
