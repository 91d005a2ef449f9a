"""Shared pieces of the end-to-end tests: a private X server, an isolated
user environment, and helpers to run the real programs and build savers."""

import collections
import io
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import zipfile

BUILD_DIR = os.environ.get("WEBSAVER_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE_DIR = os.environ.get("WEBSAVER_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
WEBSAVER = os.path.join(BUILD_DIR, "websaver")
PACKER = os.path.join(BUILD_DIR, "websaver-pack")
MARKER = b"#tre" + b"vix#"


class Xvfb:
    """An X server of the test's own, on a display number it picks itself."""

    def __init__(self, size="1280x800x24"):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp", "-br", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class UserEnvironment:
    """Private runtime and configuration folders, as a fresh user has them."""

    def __init__(self, display=None):
        self.root = tempfile.mkdtemp(prefix="websaver-e2e-")
        self.runtime = os.path.join(self.root, "runtime")
        self.config = os.path.join(self.root, "config")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(self.config, 0o700)
        self.env = dict(os.environ)
        self.env.update(XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=self.config,
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"), NO_AT_BRIDGE="1",
                        GDK_BACKEND="x11")
        self.env.pop("WAYLAND_DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        else:
            self.env.pop("DISPLAY", None)

    @property
    def work_folder(self):
        return os.path.join(self.runtime, "Trevix")

    def work_files(self):
        found = []
        for folder, _, files in os.walk(self.work_folder):
            found += [os.path.relpath(os.path.join(folder, f), self.work_folder) for f in files]
        return sorted(found)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return path

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def copy_program(env, name):
    """A copy of the bare websaver under another name, in the user's folder."""
    path = env.path(name)
    shutil.copy2(WEBSAVER, path)
    return path


def make_saver(env, name, settings, members=(), settings_name="saver.002"):
    """A saver with payload, built by hand from the bare program: the marker,
    the settings name, "**" and a zip archive."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(settings_name, settings.replace("\n", "\r\n"))
        for member, data in members:
            z.writestr(member, data)
    path = env.path(name)
    with open(WEBSAVER, "rb") as f:
        program = f.read()
    with open(path, "wb") as f:
        f.write(program + MARKER + settings_name.encode() + b"**" + buf.getvalue())
    os.chmod(path, 0o755)
    return path


def start(env, program, *args):
    """Starts a program in the background; wait() collects its end."""
    return subprocess.Popen([program, *args], env=env.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)


def run(env, program, *args, timeout=60):
    return subprocess.run([program, *args], env=env.env, capture_output=True, timeout=timeout)


def find_window(env, name, timeout=20):
    """The id of the first visible window whose title matches name, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             env=env.env, capture_output=True, text=True)
        ids = out.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def window_name(env, window):
    out = subprocess.run(["xdotool", "getwindowname", window], env=env.env, capture_output=True, text=True)
    return out.stdout.strip()


def press_key(env, window, key="Escape"):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env.env, capture_output=True, timeout=10)
    subprocess.run(["xdotool", "key", key], env=env.env, capture_output=True, timeout=10)


def wait(proc, timeout=20):
    """The exit status of a started program; its standard error is kept in
    proc.errors. A program that does not end in time is killed."""
    try:
        _, errors = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    proc.errors = errors.decode(errors="replace") if errors else ""
    return proc.returncode


def screenshot(env, path=None):
    """A PNG of the whole screen of the test's display, as it is now; its path."""
    if path is None:
        path = env.path(f"screen-{time.monotonic_ns()}.png")
    subprocess.run(["import", "-window", "root", path], env=env.env, capture_output=True, timeout=30, check=True)
    return path


def _x_recv(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise OSError("the X server closed the connection")
        data += chunk
    return data


def _x_connect(display):
    """A connection to a local display (an X server without access control,
    as Xvfb is here): the socket and the server's setup data."""
    match = re.fullmatch(r":(\d+)(?:\.\d+)?", display or "")
    if not match:
        raise OSError(f"not a local display: {display!r}")
    for attempt in range(40):  # a server resetting itself refuses for a moment
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.settimeout(10)
            sock.connect(f"/tmp/.X11-unix/X{match.group(1)}")
            sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
            status, _, _, _, extra = struct.unpack("<BBHHH", _x_recv(sock, 8))
            setup = _x_recv(sock, extra * 4)
            if status != 1:
                raise OSError("the X server refused the connection")
            return sock, setup
        except OSError:
            sock.close()
            if attempt == 39:
                raise
            time.sleep(0.05)
        except BaseException:
            sock.close()
            raise


def hold_display(display):
    """Keeps a client connected to the display until the returned socket is
    closed. An X server started without -noreset resets itself each time
    its last client leaves, and a program connecting during that reset fails
    ("cannot open the display"): one that opens, closes and reopens the
    display at start, or starts just after another program ended, meets it."""
    return _x_connect(display)[0]


_pixel_connections = {}
_pixel_lock = threading.Lock()


def _x_pixel(display, x, y):
    """Reads one pixel of the root window with a GetImage request over the
    display's local socket: a fraction of a millisecond, where an import
    takes a quarter of a second. The connection stays open for later reads
    (so reading does not make the server reset itself, see hold_display);
    a broken one is opened anew once."""
    with _pixel_lock:
        for attempt in range(2):
            if display not in _pixel_connections:
                sock, setup = _x_connect(display)
                vendor_length, = struct.unpack_from("<H", setup, 16)
                formats, image_byte_order = setup[21], setup[22]
                root, = struct.unpack_from("<I", setup, 32 + (vendor_length + 3) // 4 * 4 + 8 * formats)
                _pixel_connections[display] = (sock, root, image_byte_order)
            sock, root, image_byte_order = _pixel_connections[display]
            try:
                sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, root, x, y, 1, 1, 0xFFFFFFFF))  # GetImage
                reply = _x_recv(sock, 32)
                length, = struct.unpack_from("<I", reply, 4)
                data = _x_recv(sock, length * 4) if reply[0] == 1 else b""
                break
            except OSError:
                del _pixel_connections[display]
                sock.close()
                if attempt == 1:
                    raise
        if reply[0] != 1:
            raise OSError(f"X error {reply[1]} reading pixel {x},{y}")
    value = int.from_bytes(data[:4], "little" if image_byte_order == 0 else "big")
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def pixel(env, x, y):
    """(r, g, b) of the screen at x, y right now. Assumes the usual 24-bit
    true-colour screen of Xvfb; falls back to ImageMagick's import when the
    display cannot be read directly."""
    try:
        return _x_pixel(env.env.get("DISPLAY"), x, y)
    except OSError:
        out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                             env=env.env, capture_output=True, text=True, timeout=30, check=True).stdout
        found = re.search(r"#([0-9A-Fa-f]{6})", out)
        if not found:
            raise RuntimeError(f"cannot read pixel {x},{y}: {out!r}")
        return tuple(bytes.fromhex(found.group(1)))


def colour_matches(found, rgb, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(found, rgb))


def wait_for_colour(env, x, y, rgb, timeout, tolerance=8):
    """True as soon as the screen at x, y shows rgb (each channel within
    tolerance), False when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        if colour_matches(pixel(env, x, y), rgb, tolerance):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)


TreeStats = collections.namedtuple("TreeStats", "cpu_seconds pss_bytes rss_bytes uss_bytes pids")


def process_tree(pid):
    """pid and all its living descendants, parents first."""
    children = collections.defaultdict(list)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    children[int(f.read().rpartition(")")[2].split()[1])].append(int(entry))
            except (OSError, IndexError, ValueError):
                continue
    if not os.path.exists(f"/proc/{pid}"):
        return []
    tree, i = [pid], 0
    while i < len(tree):
        tree += children.get(tree[i], [])
        i += 1
    return tree


def process_tree_stats(pid):
    """What a process and all its descendants (WebKitWebProcess,
    WebKitNetworkProcess, sandbox helpers...) use now, summed:
      cpu_seconds: user + system time from /proc/PID/stat, with the time of
        children they have already reaped (cutime + cstime), so that it only
        grows while the tree lives;
      pss_bytes: proportional set size from /proc/PID/smaps_rollup, which
        shares the pages several processes map (the WebKit libraries) among
        them: the sum is the tree's real share of memory;
      rss_bytes: resident set size (smaps_rollup Rss, else VmRSS), which counts
        shared pages once per process and so overstates the sum;
      uss_bytes: the pages no other process maps (smaps_rollup Private_Clean
        + Private_Dirty): unlike Pss it does not change when unrelated
        processes map the same libraries, so it is the one to compare over
        time (growth, leaks);
      pids: the processes counted.
    A process that ends while it is read is left out."""
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = pss = rss = uss = 0
    counted = []
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
            p_cpu = sum(int(v) for v in fields[11:15]) / ticks  # utime stime cutime cstime
            p_pss = p_rss = p_uss = 0
            try:
                with open(f"/proc/{p}/smaps_rollup") as f:
                    for line in f:
                        key, _, value = line.partition(":")
                        if key == "Pss":
                            p_pss = int(value.split()[0]) * 1024
                        elif key == "Rss":
                            p_rss = int(value.split()[0]) * 1024
                        elif key in ("Private_Clean", "Private_Dirty"):
                            p_uss += int(value.split()[0]) * 1024
            except OSError:
                with open(f"/proc/{p}/status") as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            p_rss = int(line.split()[1]) * 1024
        except (OSError, IndexError, ValueError):
            continue
        cpu += p_cpu
        pss += p_pss
        rss += p_rss
        uss += p_uss
        counted.append(p)
    return TreeStats(cpu, pss, rss, uss, tuple(counted))


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def stop_tree(proc, grace=5):
    """Ends a program started with start() and everything it started: TERM to
    its process group, and after grace seconds KILL to the group and to each
    descendant still there (a sandboxed child may sit in a session of its
    own). Returns the program's exit status; its standard error, if piped,
    is kept in proc.errors."""
    tree = process_tree(proc.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        if sig == signal.SIGKILL:
            for p in tree:
                try:
                    os.kill(p, sig)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + (grace if sig == signal.SIGTERM else 10)
        while time.monotonic() < deadline:
            proc.poll()
            if not any(_alive(p) for p in tree):
                break
            time.sleep(0.05)
        else:
            continue
        break
    try:
        _, errors = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        errors = b""
    proc.errors = errors.decode(errors="replace") if errors else ""
    return proc.returncode
