#!/usr/bin/env python3
"""Start-up cost of a built saver, and whether it grows with the saver's size.

Builds two savers from the same settings file (two web pages): a small one
that carries a 4 KiB stored file, and a large one that carries a 500 MB
stored file under the same table key. No content section names that key, so
`websaver --check` never unpacks it: start-up reads only the payload at the
end of the file and should cost the same for both. The script times
`websaver --check` on each, alternating, next to `true` as the cost of
starting any process, and prints the medians and their ratios:

  large/small   expected about 1.0 (start-up does not read the embedded files)
  small/true    the start-up cost of the saver over a bare process

Usage: bench/check_startup.py [BUILD_DIR] [--runs N]
"""

import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

SETTINGS_NAME = "bench.ini"
EMBED_KEY = "bigfile.bin"
SMALL_EMBED = 4096
LARGE_EMBED = 500 * 1000 * 1000

SETTINGS = (
    "[Set]\r\n"
    "WebInterval=30\r\n"
    "WebSequence=0\r\n"
    "\r\n"
    "[Web]\r\n"
    "https://example.org/=1\r\n"
    "https://example.com/news/=1\r\n"
    "\r\n"
)


def marker():
    # Kept in two halves, as the program keeps it.
    return b"#tre" + b"vix#"


def make_sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def pack_with_tool(packer, out, settings, embedded):
    cmd = [packer, "--output", out, "--settings", settings, "--embed-stored", f"{EMBED_KEY}={embedded}"]
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({done.returncode}): {done.stderr.strip()}")


def pack_by_hand(bare, out, embedded_size):
    """bare executable | stored file | marker | name | "**" | zip(settings)."""
    with open(bare, "rb") as f:
        exe = f.read()
    start, end = len(exe), len(exe) + embedded_size
    text = SETTINGS + f"[zippos]\r\n{EMBED_KEY}_1={start}\r\n{EMBED_KEY}_2={end}\r\n\r\n"
    text += f"[notzip]\r\n{EMBED_KEY}=1\r\n\r\n"
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(SETTINGS_NAME, text.encode())
    with open(out, "wb") as f:
        f.write(exe)
        f.seek(end)  # the stored file: zeros, left as a hole
        f.write(marker() + SETTINGS_NAME.encode() + b"**" + archive.getvalue())
    os.chmod(out, 0o755)


def build_savers(build, work):
    bare = os.path.join(build, "websaver")
    packer = os.path.join(build, "websaver-pack")
    settings = os.path.join(work, SETTINGS_NAME)
    with open(settings, "w", newline="") as f:
        f.write(SETTINGS)
    small_src, large_src = os.path.join(work, "small.bin"), os.path.join(work, "large.bin")
    make_sparse(small_src, SMALL_EMBED)
    make_sparse(large_src, LARGE_EMBED)
    small, large = os.path.join(work, "small-saver"), os.path.join(work, "large-saver")
    how = "websaver-pack"
    try:
        if not os.access(packer, os.X_OK):
            raise RuntimeError(f"no packer at {packer}")
        pack_with_tool(packer, small, settings, small_src)
        pack_with_tool(packer, large, settings, large_src)
    except RuntimeError as e:
        print(f"note: {e}; building the savers by hand", file=sys.stderr)
        how = "by hand"
        pack_by_hand(bare, small, SMALL_EMBED)
        pack_by_hand(bare, large, LARGE_EMBED)
    os.remove(large_src)
    return small, large, how


def private_env(work):
    env = dict(os.environ)
    for var, name in (("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config")):
        path = os.path.join(work, name)
        os.mkdir(path, 0o700)
        os.chmod(path, 0o700)
        env[var] = path
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_once(cmd, env):
    t0 = time.perf_counter()
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t0
    return elapsed, done


def check_output(name, done):
    out = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError(f"{name} --check exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    for page in ("https://example.org/", "https://example.com/news/"):
        if f"Web\t{page}\t" not in out:
            raise RuntimeError(f"{name} --check does not list {page}:\n{out}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="/work/main/build")
    parser.add_argument("--runs", type=int, default=20, help="timed runs of each (default 20)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    if not os.access(os.path.join(build, "websaver"), os.X_OK):
        sys.exit(f"no websaver in {build}")
    true = shutil.which("true") or "/bin/true"

    with tempfile.TemporaryDirectory(prefix="websaver-bench-") as work:
        small, large, how = build_savers(build, work)
        env = private_env(work)
        commands = {"small": [small, "--check"], "large": [large, "--check"], "true": [true]}
        for name in ("small", "large"):  # warm the page cache, and check the savers
            _, done = run_once(commands[name], env)
            check_output(name, done)
        run_once(commands["true"], env)

        times = {name: [] for name in commands}
        for i in range(args.runs):
            order = ["small", "large", "true"] if i % 2 == 0 else ["large", "small", "true"]
            for name in order:
                elapsed, done = run_once(commands[name], env)
                if done.returncode != 0:
                    raise RuntimeError(f"{name} exited {done.returncode}")
                times[name].append(elapsed)
        large_size = os.path.getsize(large)

    med = {name: statistics.median(t) for name, t in times.items()}
    print(f"savers built {how}; large saver {large_size / 1e6:.0f} MB; {args.runs} runs each")
    for name in ("small", "large", "true"):
        label = "true" if name == "true" else f"{name} --check"
        print(f"  median {label:14s} {med[name] * 1000:8.2f} ms"
              f"  (min {min(times[name]) * 1000:.2f}, max {max(times[name]) * 1000:.2f})")
    print(f"ratio large/small:  {med['large'] / med['small']:.3f}  (expected about 1.0)")
    print(f"ratio check/true:   {med['small'] / med['true']:.1f}  (start-up cost over a bare process)")


if __name__ == "__main__":
    main()
