"""The preview, for real: drawn inside a host window that the test makes on
its own private X server, checked on the screen."""

import os
import struct
import subprocess
import time
import unittest

from harness import (UserEnvironment, Xvfb, _x_connect, _x_recv, copy_program, find_window, press_key, start,
                     stop_tree, wait)

GREY, BLACK, WHITE, RED = (128, 128, 128), (0, 0, 0), (255, 255, 255), (255, 0, 0)
CREDIT = (216, 216, 216)
HOST = (100, 100, 152, 112)  # x, y, width, height: the classic preview box


class HostWindow:
    """A plain grey top-level window made over the X protocol itself, as a
    settings program makes the box it hands to a preview."""

    def __init__(self, display, x, y, width, height):
        self.sock, setup = _x_connect(display)
        base, = struct.unpack_from("<I", setup, 4)
        vendor_length, = struct.unpack_from("<H", setup, 16)
        formats = setup[21]
        root, = struct.unpack_from("<I", setup, 32 + (vendor_length + 3) // 4 * 4 + 8 * formats)
        self.id = base | 1
        # CreateWindow with a background pixel, then MapWindow.
        self.sock.sendall(struct.pack("<BBHIIhhHHHHIII", 1, 0, 9, self.id, root, x, y, width, height, 0, 1, 0,
                                      0x2, 0x808080))
        self.sock.sendall(struct.pack("<BxHI", 8, 2, self.id))
        self.sync()

    def sync(self):
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: its reply means all before it is done
        while True:
            packet = _x_recv(self.sock, 32)
            if packet[0] == 1:
                return
            if packet[0] == 0:
                raise OSError(f"X error {packet[1]}")

    def resize(self, width, height):
        self.sock.sendall(struct.pack("<BxHIHxxII", 12, 5, self.id, 0x4 | 0x8, width, height))
        self.sync()

    def destroy(self):
        if self.sock:
            self.sock.sendall(struct.pack("<BxHI", 4, 2, self.id))
            self.sync()
            self.close()

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None


def region(env, x, y, width, height):
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                          "rgb:-"], env=env.env, capture_output=True, timeout=30, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def count_near(pixels, rgb, tolerance=12):
    return sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, rgb)))


def part(pixels, left, top, right, bottom, width=HOST[2]):
    """The pixels of a rectangle of the host, from all of its pixels."""
    return [pixels[y * width + x] for y in range(top, bottom) for x in range(left, right)]


def edges(pixels):
    """The host's right and bottom edges, where no text goes."""
    w, h = HOST[2], HOST[3]
    return part(pixels, w - 6, 0, w, h) + part(pixels, 0, h - 3, w, h)


def credit_line(pixels):
    return part(pixels, 30, 92, HOST[2], HOST[3] - 3)


class PreviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("640x480x24")

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.env = UserEnvironment(self.x.display)
        self.addCleanup(self.env.close)
        self.program = copy_program(self.env, "preview.scr")
        self.picture = self.env.path("picture.png")
        subprocess.run(["convert", "-size", "40x30", "xc:#ff0000", self.picture], check=True)
        self.host = HostWindow(self.x.display, *HOST)
        self.addCleanup(self.host.destroy)

    def preview(self, *settings, host=None):
        self.env.write("preview.002", "[Set]\r\n" + "".join(line + "\r\n" for line in settings))
        proc = start(self.env, self.program, "/p", str(host if host is not None else self.host.id))
        self.addCleanup(stop_tree, proc)
        return proc

    def host_pixels(self, width=HOST[2], height=HOST[3]):
        return region(self.env, HOST[0], HOST[1], width, height)

    def wait_for(self, test, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            pixels = self.host_pixels()
            if test(pixels) or time.monotonic() >= deadline:
                return pixels
            time.sleep(0.1)

    def test_text_preview_fills_the_host(self):
        for extra, credit in (((), True), (("resell=1",), False), (("HideTrevixText=1",), False),
                              (("Build_UseStaticPreview=1", "Build_StaticImage=/nowhere/missing.png"), True)):
            with self.subTest(settings=extra):
                proc = self.preview(*extra)
                self.addCleanup(stop_tree, proc)  # a failed case must not leave it for the next
                pixels = self.wait_for(lambda p: count_near(edges(p), BLACK) == len(edges(p))
                                       and count_near(p, WHITE, 60) > 30)
                self.assertEqual(count_near(edges(pixels), BLACK), len(edges(pixels)), "the host shows through")
                self.assertGreater(count_near(pixels, WHITE, 60), 30, "no name")
                self.assertEqual(count_near(credit_line(pixels), CREDIT, 20) > 5, credit)
                stop_tree(proc)
                self.wait_for(lambda p: count_near(edges(p), GREY) == len(edges(p)), timeout=5)

    def test_picture_preview_follows_the_host(self):
        proc = self.preview("Build_UseStaticPreview=1", f"Build_StaticImage={self.picture}")
        pixels = self.wait_for(lambda p: count_near(p, RED) == len(p))
        self.assertEqual(count_near(pixels, RED), len(pixels), "the picture does not cover the host")
        self.host.resize(300, 200)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and count_near(region(self.env, HOST[0], HOST[1], 300, 200), RED) < 60000:
            time.sleep(0.1)
        self.assertEqual(count_near(region(self.env, HOST[0], HOST[1], 300, 200), RED), 60000)
        self.assertIsNone(proc.poll())

    def test_a_picture_that_does_not_load_shows_the_name(self):
        self.env.write("picture.png", "not a picture")
        self.preview("Build_UseStaticPreview=1", f"Build_StaticImage={self.picture}")
        pixels = self.wait_for(lambda p: count_near(edges(p), BLACK) == len(edges(p))
                               and count_near(p, WHITE, 60) > 30)
        self.assertEqual(count_near(edges(pixels), BLACK), len(edges(pixels)))
        self.assertEqual(count_near(pixels, RED, 60), 0)
        self.assertGreater(count_near(pixels, WHITE, 60), 30, "no name")
        self.assertEqual(count_near(credit_line(pixels), CREDIT, 20), 0)  # the picture preview has no credit line

    def test_the_preview_ends_with_its_host(self):
        proc = self.preview()
        self.wait_for(lambda p: count_near(edges(p), BLACK) == len(edges(p)))
        self.host.destroy()
        self.assertEqual(wait(proc, timeout=10), 0, proc.errors)
        self.assertEqual(self.env.work_files(), [])

    def test_a_host_that_does_not_exist(self):
        proc = self.preview(host=0x7ffffff)
        self.assertEqual(wait(proc, timeout=10), 0)
        self.assertIn("host window", proc.errors)

    def test_without_a_host_it_is_an_ordinary_window(self):
        proc = self.preview("Build_UseStaticPreview=1", f"Build_StaticImage={self.picture}", host=0)
        window = find_window(self.env, "^websaver preview$")
        self.assertIsNotNone(window)
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env.env,
                             capture_output=True, text=True).stdout
        self.assertIn("WIDTH=696", out)
        self.assertIn("HEIGHT=480", out)
        press_key(self.env, window, "Escape")
        self.assertEqual(wait(proc), 0)


if __name__ == "__main__":
    unittest.main()
