"""Shared pieces of the end-to-end tests: a private X server, an isolated
user environment, and helpers to run the real programs and build savers."""

import io
import os
import shutil
import signal
import subprocess
import tempfile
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
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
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
