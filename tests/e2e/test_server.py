"""A small HTTP/1.0 and HTTP/1.1 server for the end-to-end tests and the
benchmarks. It listens on 127.0.0.1 at a port the system picks, serves the
routes a test sets, keeps a log of every request exactly as it arrived, and
stops by itself after a bounded time or number of requests.

    with TestServer() as server:
        server.page("/a.html", colour_page("red", "A"))
        start(env, saver, "/s")           # pointed at server.url("/a.html")
        server.wait_for_request("/a.html", timeout=20)

Every answer carries "Connection: close" and "Cache-Control: no-store", so a
page shown again is asked for again. Unknown paths answer 404. A HEAD request
gets the headers a GET would get, without the body. Some paths are always
there (a route of the same path set by the test replaces them): the image,
sound and clip the ready-made pages load, and the paths their scripts ask for:
/pixel.png, /sound.wav, /clip.webm, /script-ran, /popup-opened, /after-alert,
/loop-started. The log, not the answer, is what tests look at.
"""

import dataclasses
import http
import io
import select
import socket
import struct
import threading
import time
import urllib.parse
import wave
import zlib

HEAD_LIMIT = 64 * 1024
BODY_LIMIT = 1024 * 1024
READ_TIMEOUT = 15.0


@dataclasses.dataclass(frozen=True)
class Request:
    """One request as it arrived. Text is the received bytes decoded as
    Latin-1, so it maps one to one onto what was sent."""
    request_line: str     # without its line end
    header_lines: tuple   # every header line in the order received, without line ends
    method: str
    target: str           # the request target as sent, query included
    path: str             # the target's path, without the query
    query: str
    version: str          # "HTTP/1.1", "HTTP/1.0"
    body: bytes
    time: float           # time.monotonic() when the request head was complete
    raw: bytes            # the head as received, through the empty line

    @property
    def headers(self):
        """(name, value) in the order received: the name exactly as sent, the
        value without the blanks around it."""
        pairs = []
        for line in self.header_lines:
            name, _, value = line.partition(":")
            pairs.append((name, value.strip(" \t")))
        return pairs

    def header(self, name, default=None):
        """The first value of a header, its name compared without case."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return default


def png(width=4, height=4, rgb=(255, 0, 0)):
    """A real PNG image of one colour."""
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def wav(seconds=0.5, rate=8000):
    """A real WAV file of silence."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(b"\x80" * int(seconds * rate))
    return out.getvalue()


# Only the start of a WebM file (its EBML header): enough to be asked for and
# recognised as WebM, not a playable clip.
WEBM_HEAD = bytes.fromhex("1a45dfa39f4286810142f7810142f2810442f381084282847765626d42878102428581020000")

ASSETS = {
    "/pixel.png": (png(), "image/png"),
    "/sound.wav": (wav(), "audio/wav"),
    "/clip.webm": (WEBM_HEAD, "video/webm"),
    "/script-ran": (b"ran", "text/plain"),
    "/popup-opened": (b"<!doctype html><title>popup</title>", "text/html"),
    "/after-alert": (b"after", "text/plain"),
    "/loop-started": (b"loop", "text/plain"),
}


def colour_page(css_colour, title="colour", body="", head=""):
    """A page that fills the whole window with one colour: no margins, no
    scroll bars. body and head are put into the page as they are."""
    return ("<!doctype html><html><head><meta charset=\"utf-8\">"
            f"<title>{title}</title><style>html,body{{margin:0;padding:0;border:0;width:100%;height:100%;"
            f"overflow:hidden;background:{css_colour}}}</style>{head}</head><body>{body}</body></html>")


def image_page(css_colour="white", title="image"):
    """A colour page that loads /pixel.png, in its top left corner."""
    return colour_page(css_colour, title,
                       '<img src="/pixel.png" width="64" height="64" style="position:absolute;left:0;top:0">')


def script_page(css_colour="white", title="script"):
    """A colour page whose script asks for /script-ran."""
    return colour_page(css_colour, title, "<script>fetch('/script-ran', {cache: 'no-store'});</script>")


def media_page(css_colour="white", title="media"):
    """A colour page with a sound and a clip that play by themselves:
    /sound.wav and /clip.webm."""
    return colour_page(css_colour, title, '<audio autoplay src="/sound.wav"></audio>'
                       '<video autoplay src="/clip.webm" width="64" height="64" '
                       'style="position:absolute;left:0;top:0"></video>')


def popup_page(css_colour="white", title="popup"):
    """A colour page that opens a window on /popup-opened when it has loaded."""
    return colour_page(css_colour, title,
                       "<script>window.addEventListener('load', function () {"
                       " window.open('/popup-opened'); });</script>")


def alert_page(css_colour="white", title="alert"):
    """A colour page that, once it has loaded, shows alert('x') and then asks
    for /after-alert: the request comes only once the alert is over."""
    return colour_page(css_colour, title,
                       "<script>window.addEventListener('load', function () { setTimeout(function () {"
                       " alert('x'); fetch('/after-alert', {cache: 'no-store'}); }, 100); });</script>")


def busy_page(css_colour="white", title="busy"):
    """A colour page that, once painted, asks for /loop-started and then runs
    an endless script loop (while (true) {}) as soon as that answers."""
    return colour_page(css_colour, title,
                       "<script>function spin() { while (true) {} }"
                       "window.addEventListener('load', function () { setTimeout(function () {"
                       " fetch('/loop-started', {cache: 'no-store'}).then(spin, spin); }, 300); });</script>")


def animated_page(css_colour="white", title="animated"):
    """A colour page with a box that a CSS animation moves along the top edge
    for ever; the middle of the screen keeps the page's colour."""
    return colour_page(css_colour, title, '<div class="box"></div>',
                       "<style>.box{position:absolute;left:0;top:0;width:160px;height:160px;"
                       "background:#f0f0f0;animation:move 2s linear infinite alternate}"
                       "@keyframes move{from{transform:translateX(0)}to{transform:translateX(1000px)}}</style>")


class TestServer:
    """Serves on 127.0.0.1, on the same port for its whole life. Ends by
    itself after `lifetime` seconds or `max_requests` requests, whichever
    comes first; stop() (or the end of a with block) ends it sooner."""

    __test__ = False  # not a test case, whatever its name says

    def __init__(self, lifetime=600.0, max_requests=20000):
        self.lifetime = lifetime
        self.max_requests = max_requests
        self.port = 0
        self._lock = threading.Lock()
        self._log = []
        self._total = 0
        self._routes = {path: ("data", 200, data, kind) for path, (data, kind) in ASSETS.items()}
        self._connections = set()
        self._threads = set()
        self._stopping = threading.Event()
        self._listener = None
        self._accept_thread = None
        self._accept_stop = None
        self._deadline = None

    # Life

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self._deadline = time.monotonic() + self.lifetime
        self._listen()
        return self

    def stop(self):
        """Ends the server: stops listening, drops every open connection
        (hanging and slow ones too) and waits for its threads."""
        self._stopping.set()
        self._close_listener()
        self._drop_connections()
        with self._lock:
            threads = list(self._threads)
        for thread in threads:
            thread.join(timeout=5)

    def down(self):
        """Stops listening and drops the open connections: from now on a
        connection to the port is refused, until up()."""
        self._close_listener()
        self._drop_connections()

    def up(self):
        """Listens again, on the same port."""
        if self._stopping.is_set():
            raise RuntimeError("the server has stopped")
        if self._listener is None:
            self._listen()

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    # Routes

    def page(self, path, html, status=200, content_type="text/html"):
        """Answers path with html (text is sent as UTF-8, bytes as they are)."""
        data = html.encode() if isinstance(html, str) else html
        self._route(path, ("data", status, data, content_type))

    def status(self, path, code):
        """Answers path with that status code and a small page."""
        self._route(path, ("data", code, f"<!doctype html><title>{code}</title>{code}".encode(), "text/html"))

    def redirect(self, path, to, code=302):
        """Sends path elsewhere, with a Location header."""
        self._route(path, ("redirect", code, to))

    def hang(self, path):
        """Reads a request for path and never answers it; the connection is
        dropped only when the server stops or goes down, or the client leaves."""
        self._route(path, ("hang",))

    def slow(self, path, seconds, html):
        """Answers path with html, but only `seconds` after the request."""
        data = html.encode() if isinstance(html, str) else html
        self._route(path, ("slow", seconds, data))

    def _route(self, path, route):
        with self._lock:
            self._routes[path] = route

    # Log

    def requests(self, path=None, method=None):
        """The logged requests, oldest first, maybe only those of one path or method."""
        with self._lock:
            log = list(self._log)
        return [r for r in log if (path is None or r.path == path) and (method is None or r.method == method)]

    def count(self, path=None, method=None):
        return len(self.requests(path, method))

    def paths(self):
        return [r.path for r in self.requests()]

    def clear(self):
        with self._lock:
            self._log.clear()

    def wait_for(self, predicate, timeout=10.0, interval=0.02):
        """Calls predicate(requests) until it returns something true, and
        returns that; None when timeout seconds pass first."""
        deadline = time.monotonic() + timeout
        while True:
            found = predicate(self.requests())
            if found:
                return found
            if time.monotonic() >= deadline:
                return None
            time.sleep(interval)

    def wait_for_request(self, path, count=1, timeout=10.0, method=None):
        """The count-th request of path (and method), or None when it does not
        come within timeout seconds."""
        def nth(log):
            matching = [r for r in log if r.path == path and (method is None or r.method == method)]
            return matching[count - 1] if len(matching) >= count else None
        return self.wait_for(nth, timeout)

    # Inside

    def _listen(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        stop = threading.Event()
        thread = threading.Thread(target=self._accept_loop, args=(listener, stop), daemon=True,
                                  name=f"test-server-{self.port}")
        self._listener, self._accept_stop, self._accept_thread = listener, stop, thread
        thread.start()

    def _close_listener(self):
        """Has the accepting thread close its socket, and waits until it has:
        when this returns, connections are refused."""
        if self._listener is None:
            return
        self._accept_stop.set()
        if self._accept_thread is not threading.current_thread():
            self._accept_thread.join(timeout=5)
        self._listener = None

    def _accept_loop(self, listener, stop):
        try:
            while not stop.is_set() and not self._stopping.is_set():
                if time.monotonic() >= self._deadline or self._total >= self.max_requests:
                    self._stopping.set()
                    self._drop_connections()
                    break
                ready, _, _ = select.select([listener], [], [], 0.05)
                if not ready:
                    continue
                try:
                    conn, _ = listener.accept()
                except OSError:
                    continue
                thread = threading.Thread(target=self._serve, args=(conn,), daemon=True,
                                          name=f"test-server-{self.port}-connection")
                with self._lock:
                    self._connections.add(conn)
                    self._threads.add(thread)
                thread.start()
        finally:
            listener.close()

    def _drop_connections(self):
        with self._lock:
            connections = list(self._connections)
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _serve(self, conn):
        try:
            conn.settimeout(READ_TIMEOUT)
            request = self._read_request(conn)
            if request is not None:
                with self._lock:
                    self._log.append(request)
                    self._total += 1
                    route = self._routes.get(request.path)
                self._answer(conn, request, route)
        except (OSError, ValueError):
            pass
        finally:
            with self._lock:
                self._connections.discard(conn)
                self._threads.discard(threading.current_thread())
            conn.close()

    def _read_request(self, conn):
        data = b""
        while True:
            end = data.find(b"\r\n\r\n")
            size = 4
            if end < 0:
                end, size = data.find(b"\n\n"), 2
            if end >= 0:
                break
            if len(data) > HEAD_LIMIT:
                raise ValueError("request head too long")
            chunk = conn.recv(65536)
            if not chunk:
                return None
            data += chunk
        arrived = time.monotonic()
        raw, rest = data[:end + size], data[end + size:]
        lines = [line[:-1] if line.endswith(b"\r") else line for line in raw[:end].split(b"\n")]
        text = [line.decode("latin-1") for line in lines]
        request_line, header_lines = text[0], tuple(text[1:])
        parts = request_line.split(" ")
        method = parts[0]
        target = parts[1] if len(parts) > 1 else ""
        version = parts[2] if len(parts) > 2 else "HTTP/0.9"
        split = urllib.parse.urlsplit(target)
        request = Request(request_line, header_lines, method, target, split.path, split.query, version,
                          b"", arrived, raw)
        length = request.header("Content-Length")
        if length and length.isdigit() and 0 < int(length) <= BODY_LIMIT:
            body = rest
            while len(body) < int(length):
                chunk = conn.recv(65536)
                if not chunk:
                    break
                body += chunk
            request = dataclasses.replace(request, body=body[:int(length)])
        return request

    def _answer(self, conn, request, route):
        if route is None:
            return self._send(conn, request, 404, b"<!doctype html><title>404</title>not found", "text/html")
        kind = route[0]
        if kind == "data":
            _, code, data, content_type = route
            self._send(conn, request, code, data, content_type)
        elif kind == "redirect":
            _, code, to = route
            self._send(conn, request, code, f'<a href="{to}">moved</a>'.encode(), "text/html",
                       [f"Location: {to}"])
        elif kind == "slow":
            _, seconds, data = route
            if not self._stopping.wait(seconds):
                self._send(conn, request, 200, data, "text/html")
        elif kind == "hang":
            conn.settimeout(0.1)
            while not self._stopping.is_set():
                try:
                    if not conn.recv(65536):
                        return  # the client left, or the server went down
                except socket.timeout:
                    continue

    def _send(self, conn, request, code, body, content_type, extra=()):
        version = "HTTP/1.0" if request.version == "HTTP/1.0" else "HTTP/1.1"
        try:
            reason = http.HTTPStatus(code).phrase
        except ValueError:
            reason = "Unknown"
        if code < 200 or code in (204, 304):
            body = b""
        lines = [f"{version} {code} {reason}", f"Content-Type: {content_type}", f"Content-Length: {len(body)}",
                 "Cache-Control: no-store", "Connection: close", *extra]
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        if request.method != "HEAD":
            data += body
        conn.sendall(data)
