#!/usr/bin/env python3
"""What the background music costs, measured against references taken in the
same run.

  decode  CPU time of decoding a 60-second MP3 (a lame-encoded sine) to a WAV
          file through the decoder library BUILD/mpegdll.so (loaded in a
          child process, timed around the decoding only), against
          `mpg123 -q -w` on the same file; best of N runs each, alternating.
          Target: library/mpg123 <= 1.10. Also printed: the library's CPU per
          second of sound, i.e. its share of one core while it plays in real
          time.
  show    extra CPU of the show's whole process tree per wall second while
          music plays during a static page, against the same show without
          music, alternating. The music is the MP3, looped, through the media
          player with WEBSAVER_AUDIO_OUTPUT=null (a GStreamer fake sink that
          keeps to the clock, so it plays in real time as on a desktop).
          Target: under 3 % of one core.

Targets are reported as PASS/FAIL lines, not enforced. Not run by the tests.

Usage: bench/music_cost.py [BUILD_DIR] [--part decode|show|all] [--runs N] [--seconds S]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

DECODE_CHILD = r"""
import ctypes, sys, time
lib = ctypes.CDLL(sys.argv[1])
assert lib.init()
ended = ctypes.c_uint8(0)
start = time.process_time()
lib.Open(sys.argv[2].encode(), 0, None, None, None, None, None, None, None)
assert lib.LastError() == 0, lib.LastError()
lib.SetOutputDevice(2, sys.argv[3].encode())
assert lib.Play(0, 0, ctypes.byref(ended)) == 0, lib.LastError()
while not ended.value:
    time.sleep(0.002)
lib.Close()
print(time.process_time() - start)
"""


def make_mp3(folder, seconds):
    import math
    import struct
    import wave
    wav = os.path.join(folder, "long.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        one = b"".join(struct.pack("<hh", v, v) for v in
                       (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100)))
        w.writeframes(one * seconds)
    mp3 = os.path.join(folder, "long.mp3")
    subprocess.run(["lame", "--quiet", wav, mp3], check=True)
    return mp3


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def decode_part(build, folder, runs, mp3):
    lib = os.path.join(build, "mpegdll.so")
    ours, theirs = [], []
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", DECODE_CHILD, lib, mp3, os.path.join(folder, "ours.wav")],
                             check=True, capture_output=True, text=True).stdout
        ours.append(float(out.strip()))
        before = children_cpu()
        subprocess.run(["mpg123", "-q", "-w", os.path.join(folder, "theirs.wav"), mp3], check=True)
        theirs.append(children_cpu() - before)
    a, b = min(ours), min(theirs)
    ratio = a / b if b > 0 else float("inf")
    print(f"decode: library {a:.3f} s CPU, mpg123 {b:.3f} s CPU for 60 s of sound: ratio {ratio:.2f}")
    print(f"decode: the library playing in real time takes {100 * a / 60:.2f} % of one core")
    print(f"{'PASS' if ratio <= 1.10 else 'FAIL'} decode ratio <= 1.10")


def show_part(build, runs, seconds, mp3):
    os.environ.setdefault("WEBSAVER_BUILD_DIR", build)
    import harness
    from harness import UserEnvironment, Xvfb, process_tree_stats, start, stop_tree
    from test_server import colour_page
    x = Xvfb("1280x800x24")
    try:
        results = {False: [], True: []}
        for _ in range(runs):
            for music in (False, True):
                env = UserEnvironment(x.display)
                try:
                    program = env.path("bench.scr")
                    subprocess.run(["cp", os.path.join(build, "websaver"), program], check=True)
                    page = env.write("page.html", colour_page("#336699", "static"))
                    lines = ["[Set]", "WebInterval=600", "WebShowStatus=0", f"PlayMusic={int(music)}",
                             "LoopMusic=1", "MediaPlayerMp3=1", "[Web]", page + "=1", "[Music]", mp3 + "=1"]
                    env.write("bench.002", "\r\n".join(lines) + "\r\n")
                    env.env["WEBSAVER_AUDIO_OUTPUT"] = "null"
                    proc = start(env, program, "/s")
                    time.sleep(8)  # the page is loaded and the music runs
                    first, t0 = process_tree_stats(proc.pid), time.monotonic()
                    time.sleep(seconds)
                    last, t1 = process_tree_stats(proc.pid), time.monotonic()
                    stop_tree(proc)
                    results[music].append((last.cpu_seconds - first.cpu_seconds) / (t1 - t0))
                finally:
                    env.close()
        quiet, loud = min(results[False]), min(results[True])
        extra = 100 * (loud - quiet)
        print(f"show: static page {100 * quiet:.2f} %, with music {100 * loud:.2f} % of one core: "
              f"music adds {extra:.2f} %")
        print(f"{'PASS' if extra < 3 else 'FAIL'} music adds < 3 % of one core")
    finally:
        x.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="/work/main/build")
    parser.add_argument("--part", choices=["decode", "show", "all"], default="all")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="websaver-music-bench-") as folder:
        mp3 = make_mp3(folder, 60)
        if args.part in ("decode", "all"):
            decode_part(build, folder, args.runs, mp3)
        if args.part in ("show", "all"):
            show_part(build, args.runs, args.seconds, mp3)


if __name__ == "__main__":
    main()
