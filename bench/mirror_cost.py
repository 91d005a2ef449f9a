#!/usr/bin/env python3
"""What mirroring the show onto a second monitor costs: CPU of the show's
whole process tree per wall second with the show on a 1280x800 monitor and
a mirror on a 1024x768 monitor beside it, as a ratio against the same show
with the 1280x800 monitor alone, on a static and on an animated page, in the
same run under a private X server. Target: at most 1.1 on a static page.
Not run by the tests.

Usage: bench/mirror_cost.py [BUILD_DIR] [--seconds S]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import Xvfb, hold_display  # noqa: E402
from show_cost import COLOURS, SETTLE_SECONDS, cpu_per_second, seconds_until_colour, show, verdict  # noqa: E402
from test_server import TestServer, animated_page, colour_page  # noqa: E402


def monitors(display, two):
    env = dict(os.environ, DISPLAY=display)
    for name in ("left", "right"):
        subprocess.run(["xrandr", "--delmonitor", name], env=env, capture_output=True)
    subprocess.run(["xrandr", "--setmonitor", "left", "1280/338x800/211+0+0", "screen"], env=env, check=True)
    if two:
        subprocess.run(["xrandr", "--setmonitor", "right", "1024/270x768/203+1280+0", "none"], env=env, check=True)


def measure(x, build, server, path, colour, seconds):
    program = show(x, build, [server.url(path)], 600, 30)
    try:
        if seconds_until_colour(program, colour) is None:
            raise RuntimeError("the show never showed the page: " + program.output_tail())
        time.sleep(SETTLE_SECONDS)
        rate, _, _ = cpu_per_second(program.proc.pid, seconds)
        return rate
    finally:
        program.close()
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="/work/main/build")
    parser.add_argument("--seconds", type=float, default=15.0)
    args = parser.parse_args()
    snapshot = tempfile.mkdtemp(prefix="websaver-bench-")
    shutil.copy2(os.path.join(args.build, "websaver"), os.path.join(snapshot, "websaver"))
    x = Xvfb("2304x800x24")
    keeper = hold_display(x.display)
    try:
        with TestServer(lifetime=3600) as server:
            for name, page, colour in (("static", colour_page, COLOURS[0]), ("animated", animated_page, COLOURS[1])):
                path = f"/mirror-{name}.html"
                server.page(path, page(colour, name))
                monitors(x.display, two=False)
                alone = measure(x, snapshot, server, path, colour, args.seconds)
                monitors(x.display, two=True)
                mirrored = measure(x, snapshot, server, path, colour, args.seconds)
                ratio = mirrored / alone if alone > 0 else float("inf")
                print(f"{name}: alone {100 * alone:.2f} % of one core, with a mirror {100 * mirrored:.2f} %, "
                      f"ratio {ratio:.2f}")
                if name == "static":
                    verdict(ratio <= 1.1, f"static page: mirror ratio <= 1.1 ({ratio:.2f})")
    finally:
        keeper.close()
        x.close()
        shutil.rmtree(snapshot, ignore_errors=True)


if __name__ == "__main__":
    main()
