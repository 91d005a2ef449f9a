#!/usr/bin/env python3
"""How fast a hosted show ends on SIGTERM (the daemon's way of ending it):
time from the signal until the process has exited, over several starts of a
show inside a daemon-made window on an animated page, as medians, next to the
same for `sleep` (the floor of sending a signal and reaping a process).
Target: under 500 ms. Not run by the tests.

Usage: bench/hosted_stop.py [BUILD_DIR] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import BUILD_DIR, UserEnvironment, Xvfb, copy_program, start, wait_for_colour  # noqa: E402
from test_hosted import DaemonWindows  # noqa: E402
from test_server import TestServer, animated_page  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=BUILD_DIR)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    os.environ["WEBSAVER_BUILD_DIR"] = args.build
    x = Xvfb("1024x768x24")
    env = UserEnvironment(x.display)
    windows = DaemonWindows(x.display)
    program = copy_program(env, "hosted.scr")
    stops, floor = [], []
    try:
        with TestServer() as server:
            server.page("/page.html", animated_page("#00a000"))
            env.write("hosted.002", "[Set]\r\nWebInterval=600\r\nWebShowStatus=0\r\n[Web]\r\n"
                      + server.url("/page.html") + "=1\r\n")
            window = windows.make(0, 0, 1024, 768)
            for _ in range(args.runs):
                proc = start(env, program, "-window-id", str(window))
                if not wait_for_colour(env, 512, 600, (0, 160, 0), 30):
                    sys.exit("the hosted show never showed its page")
                time.sleep(1)
                began = time.monotonic()
                proc.send_signal(15)
                proc.communicate()
                stops.append(time.monotonic() - began)
                reference = subprocess.Popen(["sleep", "60"])
                time.sleep(0.2)
                began = time.monotonic()
                reference.terminate()
                reference.wait()
                floor.append(time.monotonic() - began)
    finally:
        windows.close()
        env.close()
        x.close()
    median = statistics.median(stops)
    print(f"SIGTERM to exit: median {1000 * median:.0f} ms over {args.runs} runs "
          f"(all: {', '.join(f'{1000 * s:.0f}' for s in stops)}); sleep: {1000 * statistics.median(floor):.1f} ms")
    print(f"{'PASS' if median < 0.5 else 'FAIL'}: under 500 ms")


if __name__ == "__main__":
    main()
