#!/usr/bin/env python3
"""What the full-screen show costs while it runs, measured against references
taken in the same run, under a private 1280x800 X server, with the pages served
by the local test server (127.0.0.1 only).

  idle    CPU time of the show's whole process tree (websaver and its WebKit
          processes) per wall second, over a window on a loaded page: a
          static page and a page with a CSS animation; next to `sleep`
          measured the same way. Targets: static < 1 %, animated < 15 % of
          one core.
  memory  memory of the process tree after 10 page steps and after 100
          page steps through 10 pages (steps are counted in the server's
          log). Target: the later/earlier ratio of its private memory (USS:
          pages no other process maps) <= 1.10. Pss and Rss are printed too;
          Pss moves when unrelated processes map the same libraries.
  paint   time from the start of the process until the middle of the screen
          shows the page's colour, for `websaver /s` and for `surf URL` on
          the same kind of page, alternating, medians. Target: websaver/surf
          <= 1.2.

The show runs as a copy of BUILD/websaver named bench.scr, with its settings
file bench.002 beside it, in a fresh private user environment for each start.
Targets are reported as PASS/FAIL lines, not enforced. Not run by the tests.

Usage: bench/show_cost.py [BUILD_DIR] [--part idle|memory|paint|all]
                          [--runs N] [--idle-seconds S] [--steps A,B]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import (UserEnvironment, Xvfb, colour_matches, hold_display, pixel,  # noqa: E402
                     process_tree_stats, stop_tree)
from test_server import TestServer, animated_page, colour_page, image_page  # noqa: E402

SCREEN = "1280x800x24"
CENTRE = (640, 400)  # inside the show, and inside surf's 800x600 window at the top left corner
COLOURS = ["#1e90ff", "#ff8c00", "#2e8b57", "#dc143c", "#9370db", "#ffd700", "#20b2aa", "#8b4513",
           "#ff69b4", "#708090"]
PAINT_TIMEOUT = 60
SETTLE_SECONDS = 5
STEP_STALL_TIMEOUT = 90


def rgb(css_hex):
    return tuple(bytes.fromhex(css_hex[1:]))


def settings_file(urls, interval, max_interval):
    lines = ["[Set]", f"WebInterval={interval}", f"WebMaxInterval={max_interval}", "WebShowStatus=0",
             "WebSequence=0", "", "[Web]", *(f"{url}=1" for url in urls), ""]
    return "\r\n".join(lines)


class Program:
    """One start of a program in a fresh private user environment, in a
    process group of its own; close() ends the whole tree."""

    def __init__(self, display, args, settings=None, build=None):
        """Runs args; with a build folder, runs a copy of its websaver named
        bench.scr with args, next to the settings file bench.002."""
        self.env = UserEnvironment(display)
        try:
            self.env.env["HOME"] = self.env.path("home")
            os.mkdir(self.env.env["HOME"])
            argv = list(args)
            if build is not None:
                program = self.env.path("bench.scr")
                shutil.copy2(os.path.join(build, "websaver"), program)
                self.env.write("bench.002", settings)
                argv = [program, *argv]
            self.output = open(self.env.path("output.log"), "wb")
            self.started = time.monotonic()
            self.proc = subprocess.Popen(argv, env=self.env.env, stdin=subprocess.DEVNULL, stdout=self.output,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        except BaseException:
            self.env.close()
            raise

    def running(self):
        return self.proc.poll() is None

    def output_tail(self, lines=5):
        self.output.flush()
        with open(self.env.path("output.log"), "rb") as f:
            text = f.read().decode(errors="replace").strip().splitlines()
        return "\n".join(text[-lines:])

    def close(self):
        try:
            stop_tree(self.proc)
        finally:
            self.output.close()
            self.env.close()


def show(x, build, urls, interval, max_interval):
    return Program(x.display, ["/s"], settings_file(urls, interval, max_interval), build)


def seconds_until_colour(program, colour, timeout=PAINT_TIMEOUT):
    """Seconds from the program's start until the middle of the screen shows
    colour; None when it does not within timeout, or the program ends."""
    want = rgb(colour)
    while time.monotonic() < program.started + timeout and program.running():
        if colour_matches(pixel(program.env, *CENTRE), want):
            return time.monotonic() - program.started
        time.sleep(0.005)
    return None


def wait_for_blank_screen(x):
    """After a program has ended, its window must be gone before the next run."""
    screen = types.SimpleNamespace(env={"DISPLAY": x.display})
    deadline = time.monotonic() + 15
    while not colour_matches(pixel(screen, *CENTRE), (0, 0, 0)):
        if time.monotonic() >= deadline:
            raise RuntimeError("the screen still shows a window after the program ended")
        time.sleep(0.05)


def cpu_per_second(pid, seconds, x_pid=None):
    """CPU seconds per wall second of a process tree (and of the X server)
    over a window of `seconds`."""
    before, x_before, began = process_tree_stats(pid), x_pid and process_tree_stats(x_pid), time.monotonic()
    time.sleep(seconds)
    after, x_after, ended = process_tree_stats(pid), x_pid and process_tree_stats(x_pid), time.monotonic()
    wall = ended - began
    if set(before.pids) != set(after.pids):
        print(f"  note: the process tree changed during the window: {len(before.pids)} -> {len(after.pids)}")
    x_rate = (x_after.cpu_seconds - x_before.cpu_seconds) / wall if x_pid else None
    return (after.cpu_seconds - before.cpu_seconds) / wall, x_rate, len(after.pids)


def verdict(ok, text):
    print(f"{'PASS' if ok else 'FAIL'}: {text}")
    return ok


def part_idle(x, build, server, seconds):
    print(f"== idle cost: CPU of the whole process tree per wall second, {seconds:g} s window")
    resolution = 1 / os.sysconf("SC_CLK_TCK") / seconds
    reference = subprocess.Popen(["sleep", str(int(seconds) + 30)], start_new_session=True)
    try:
        sleep_rate, _, _ = cpu_per_second(reference.pid, seconds)
    finally:
        reference.kill()
        reference.wait()
    print(f"  sleep:    {100 * sleep_rate:.3f} % of one core (resolution {100 * resolution:.3f} %)")
    floor = max(sleep_rate, resolution)
    results = {}
    for name, page, limit in (("static", colour_page, 1.0), ("animated", animated_page, 15.0)):
        colour = COLOURS[0] if name == "static" else COLOURS[1]
        path = f"/idle-{name}.html"
        server.page(path, page(colour, f"idle {name}"))
        program = show(x, build, [server.url(path)], 600, 30)
        try:
            if seconds_until_colour(program, colour) is None:
                print(f"  {name}: the show never showed the page ({server.count(path)} requests for it)")
                print("  " + program.output_tail().replace("\n", "\n  "))
                results[name] = None
                continue
            time.sleep(SETTLE_SECONDS)
            rate, x_rate, processes = cpu_per_second(program.proc.pid, seconds, x.proc.pid)
        finally:
            program.close()
        results[name] = rate
        print(f"  {name + ':':9} {100 * rate:.3f} % of one core over {processes} processes, "
              f"{rate / floor:.1f}x sleep; X server {100 * x_rate:.3f} %")
        verdict(100 * rate < limit, f"idle {name} page < {limit:g} % of one core ({100 * rate:.3f} %)")
    return all(value is not None for value in results.values())


def page_steps(server, paths):
    """How many page steps the log shows: a step is a change of the page
    asked for (the check before a page and its load ask for the same one)."""
    steps, last = 0, None
    for request in server.requests():
        if request.path in paths and request.path != last:
            steps, last = steps + 1, request.path
    return steps


def part_memory(x, build, server, early, late):
    print(f"== memory: of the whole process tree after {early} and after {late} page steps over 10 pages")
    paths = []
    for i, colour in enumerate(COLOURS):
        path = f"/memory-{i}.html"
        page = image_page(colour, f"memory {i}") if i % 2 else colour_page(colour, f"memory {i}",
                                                                           "<p>" + "text " * 500 + "</p>")
        server.page(path, page)
        paths.append(path)
    server.clear()
    program = show(x, build, [server.url(p) for p in paths], 0, 1)
    samples = {early: [], late: []}
    try:
        taken, last_step, last_progress = set(), 0, time.monotonic()
        steps = 0
        while len(samples[late]) < 3 and steps < late + 3:
            if not program.running():
                print("  the show ended early:\n  " + program.output_tail().replace("\n", "\n  "))
                return False
            steps = page_steps(server, set(paths))
            if steps != last_step:
                last_step, last_progress = steps, time.monotonic()
            elif time.monotonic() - last_progress > STEP_STALL_TIMEOUT:
                print(f"  no page step for {STEP_STALL_TIMEOUT} s, after {steps} steps")
                print("  " + program.output_tail().replace("\n", "\n  "))
                return False
            for target in (early, late):
                if target <= steps < target + 3 and steps not in taken:
                    taken.add(steps)
                    samples[target].append(process_tree_stats(program.proc.pid))
            time.sleep(0.05)
    finally:
        program.close()
    if not all(samples.values()):
        print("  the steps went too fast to be sampled")
        return False
    mib = 1024 * 1024
    values = {}
    for target, stats in samples.items():
        values[target] = statistics.median(s.uss_bytes for s in stats)
        pss = statistics.median(s.pss_bytes for s in stats)
        rss = statistics.median(s.rss_bytes for s in stats)
        print(f"  after {target:3} steps: private (USS) {values[target] / mib:7.1f} MiB, Pss {pss / mib:7.1f} MiB, "
              f"Rss {rss / mib:7.1f} MiB, {len(stats[-1].pids)} processes")
    ratio = values[late] / values[early]
    print(f"  ratio {late}/{early} of private memory: {ratio:.3f}")
    verdict(ratio <= 1.10, f"memory after {late} steps <= 1.10 x after {early} ({ratio:.3f})")
    return True


def part_paint(x, build, server, runs):
    print(f"== time to first paint: process start until the middle of the screen shows the page, "
          f"{runs} runs each (plus one unmeasured warm-up), alternating")
    times = {"websaver": [], "surf": []}
    failed = set()
    for run in range(runs + 1):
        for name in ("websaver", "surf"):
            if name in failed:
                continue
            colour = COLOURS[(2 * run + (name == "surf")) % len(COLOURS)]
            path = f"/paint-{name}-{run}.html"
            server.page(path, colour_page(colour, f"paint {run}"))
            if name == "websaver":
                program = show(x, build, [server.url(path)], 600, 30)
            else:
                program = Program(x.display, ["surf", server.url(path)])
            try:
                seconds = seconds_until_colour(program, colour)
                if seconds is None:
                    failed.add(name)
                    print(f"  {name}: never showed the page ({server.count(path)} requests for it)")
                    print("  " + program.output_tail().replace("\n", "\n  "))
            finally:
                program.close()
            wait_for_blank_screen(x)
            if seconds is not None and run > 0:
                times[name].append(seconds)
    medians = {}
    for name, values in times.items():
        if values and name not in failed:
            medians[name] = statistics.median(values)
            print(f"  {name + ':':9} median {medians[name]:.3f} s  runs {' '.join(f'{v:.3f}' for v in values)}")
    if len(medians) < 2:
        return False
    ratio = medians["websaver"] / medians["surf"]
    print(f"  ratio websaver/surf: {ratio:.3f}")
    verdict(ratio <= 1.2, f"time to first paint websaver/surf <= 1.2 ({ratio:.3f})")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="/work/main/build")
    parser.add_argument("--part", choices=("idle", "memory", "paint", "all"), default="all")
    parser.add_argument("--runs", type=int, default=5, help="paint runs of each program (default 5)")
    parser.add_argument("--idle-seconds", type=float, default=20.0, help="idle window (default 20)")
    parser.add_argument("--steps", default="10,100", help="page steps at which memory is taken (default 10,100)")
    args = parser.parse_args()
    early, late = (int(v) for v in args.steps.split(","))
    if not os.access(os.path.join(args.build, "websaver"), os.X_OK):
        sys.exit(f"no program {os.path.join(args.build, 'websaver')}: build first")
    if args.part in ("paint", "all") and shutil.which("surf") is None:
        sys.exit("the paint part compares with surf: apt-get install -y surf")
    parts = ("idle", "memory", "paint") if args.part == "all" else (args.part,)
    complete = True
    # Every start runs a copy of the program as it was when the benchmark
    # began, even if the build tree is rebuilt meanwhile.
    snapshot = tempfile.mkdtemp(prefix="websaver-bench-")
    shutil.copy2(os.path.join(args.build, "websaver"), os.path.join(snapshot, "websaver"))
    x = Xvfb(SCREEN)
    # A client that stays connected keeps the X server from resetting itself
    # whenever the program measured last has left, which would make the next
    # one fail to open the display.
    keeper = hold_display(x.display)
    try:
        with TestServer(lifetime=3600) as server:
            for part in parts:
                if part == "idle":
                    complete &= part_idle(x, snapshot, server, args.idle_seconds)
                elif part == "memory":
                    complete &= part_memory(x, snapshot, server, early, late)
                else:
                    complete &= part_paint(x, snapshot, server, args.runs)
    finally:
        keeper.close()
        x.close()
        shutil.rmtree(snapshot, ignore_errors=True)
    if not complete:
        print("INCOMPLETE: some measurements could not be taken (see above)")
        sys.exit(1)


if __name__ == "__main__":
    main()
