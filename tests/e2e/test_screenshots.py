"""The sample saver as a user sees it: each of its pages full screen, and the
settings dialog. The pictures go to WEBSAVER_SCREENSHOT_DIR (default: the
build folder's screenshots/); the README shows copies of them."""

import os
import shutil
import subprocess
import time
import unittest

from harness import (BUILD_DIR, PACKER, SOURCE_DIR, WEBSAVER, UserEnvironment, Xvfb, find_window, pixel,
                     screenshot, start, stop_tree)

SHOTS = os.environ.get("WEBSAVER_SCREENSHOT_DIR", os.path.join(BUILD_DIR, "screenshots"))
PAGES = ("clock.html", "slides.html", "pictures.html", "colors.html")


class SampleScreenshots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb("1280x800x24")
        cls.env = UserEnvironment(cls.x.display)
        cls.env.env["WEBSAVER_AUDIO_OUTPUT"] = "null"
        sample = os.path.join(SOURCE_DIR, "sample")
        cls.saver = cls.env.path("sample.scr")
        pack = [PACKER, "--executable", WEBSAVER, "--output", cls.saver, "--settings",
                os.path.join(sample, "sample.002"), "--member", os.path.join(BUILD_DIR, "sample-music.mp3")]
        for name in sorted(os.listdir(sample)):
            if name != "sample.002":
                pack += ["--member", os.path.join(sample, name)]
        subprocess.run(pack, check=True, capture_output=True, timeout=60)
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.env.close()
        cls.x.close()

    def distinct_colours(self, points):
        return {pixel(self.env, x, y) for x, y in points}

    def test_every_page_of_the_sample_shows(self):
        grid = [(x, y) for x in range(80, 1280, 160) for y in range(60, 800, 120)]
        for page in PAGES:
            with self.subTest(page):
                proc = start(self.env, self.saver, "/s", "--url", page, "--interval", "600")
                try:
                    deadline = time.monotonic() + 20
                    # A page is up when the black show window shows something else.
                    while self.distinct_colours(grid) == {(0, 0, 0)} and time.monotonic() < deadline:
                        time.sleep(0.2)
                    time.sleep(1.5)  # let transitions settle
                    self.assertNotEqual(self.distinct_colours(grid), {(0, 0, 0)}, page)
                    screenshot(self.env, os.path.join(SHOTS, page.replace(".html", ".png")))
                finally:
                    stop_tree(proc)
                time.sleep(0.5)

    def test_the_settings_dialog(self):
        proc = start(self.env, self.saver, "/c")
        try:
            window = find_window(self.env, "Web Saver Setting")
            self.assertIsNotNone(window)
            time.sleep(1)
            shot = os.path.join(SHOTS, "dialog.png")
            subprocess.run(["import", "-window", window, shot], env=self.env.env, check=True, timeout=30)
            self.assertGreater(os.path.getsize(shot), 1000)
        finally:
            stop_tree(proc)


if __name__ == "__main__":
    unittest.main()
