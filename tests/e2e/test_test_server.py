"""The test server logs requests as they were sent and answers as its routes
say, and its hanging, slow and stopped states behave as the tests rely on."""

import io
import socket
import threading
import time
import unittest
import wave
import zlib

from test_server import TestServer


def exchange(port, data, timeout=5):
    """Sends raw bytes and returns everything the server answers until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return answer


def split_answer(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    return lines[0], lines[1:], body


class TestServerBehaviour(unittest.TestCase):
    def setUp(self):
        self.server = TestServer(lifetime=60).start()
        self.addCleanup(self.server.stop)

    def test_the_log_keeps_the_request_as_sent(self):
        self.server.page("/a.html", "<p>a</p>")
        head = (b"GET /a.html?x=1&y HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Mixed-Case:  Value With  Spaces\r\n"
                b"accept: */*\r\nX-Twice: 1\r\nX-Twice: 2\r\nUser-Agent: raw/1.0\r\n\r\n")
        status, _, body = split_answer(exchange(self.server.port, head))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(body, b"<p>a</p>")
        [request] = self.server.requests()
        self.assertEqual(request.raw, head)
        self.assertEqual(request.request_line, "GET /a.html?x=1&y HTTP/1.1")
        self.assertEqual(request.header_lines, ("Host: 127.0.0.1", "X-Mixed-Case:  Value With  Spaces",
                                                "accept: */*", "X-Twice: 1", "X-Twice: 2", "User-Agent: raw/1.0"))
        self.assertEqual(request.headers[1:3], [("X-Mixed-Case", "Value With  Spaces"), ("accept", "*/*")])
        self.assertEqual(request.header("ACCEPT"), "*/*")
        self.assertEqual(request.header("x-twice"), "1")
        self.assertEqual((request.method, request.path, request.query, request.version),
                         ("GET", "/a.html", "x=1&y", "HTTP/1.1"))

    def test_head_has_the_headers_of_get_and_no_body(self):
        self.server.page("/p.html", "<p>twelve ch</p>")
        get_status, get_headers, get_body = split_answer(exchange(self.server.port, b"GET /p.html HTTP/1.1\r\n\r\n"))
        head_answer = exchange(self.server.port, b"HEAD /p.html HTTP/1.1\r\n\r\n")
        head_status, head_headers, head_body = split_answer(head_answer)
        self.assertEqual(get_body, b"<p>twelve ch</p>")
        self.assertTrue(head_answer.endswith(b"\r\n\r\n"))
        self.assertEqual(head_body, b"")
        self.assertEqual((head_status, head_headers), (get_status, get_headers))
        self.assertIn("Content-Length: 16", head_headers)
        self.assertEqual([r.method for r in self.server.requests("/p.html")], ["GET", "HEAD"])

    def test_routes_answer_as_set(self):
        self.server.status("/gone", 410)
        self.server.redirect("/old", "/new", 301)
        self.server.page("/text", "plain", status=203, content_type="text/plain")
        cases = [(b"GET /gone HTTP/1.1\r\n\r\n", "HTTP/1.1 410 Gone", None),
                 (b"HEAD /gone HTTP/1.0\r\n\r\n", "HTTP/1.0 410 Gone", None),
                 (b"GET /old HTTP/1.1\r\n\r\n", "HTTP/1.1 301 Moved Permanently", "Location: /new"),
                 (b"GET /text HTTP/1.1\r\n\r\n", "HTTP/1.1 203 Non-Authoritative Information",
                  "Content-Type: text/plain"),
                 (b"GET /nowhere HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", None)]
        for data, want_status, want_header in cases:
            with self.subTest(request=data):
                status, headers, _ = split_answer(exchange(self.server.port, data))
                self.assertEqual(status, want_status)
                if want_header:
                    self.assertIn(want_header, headers)

    def test_ready_made_files_are_real(self):
        _, _, image = split_answer(exchange(self.server.port, b"GET /pixel.png HTTP/1.1\r\n\r\n"))
        self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
        idat = image.index(b"IDAT")
        length = int.from_bytes(image[idat - 4:idat], "big")
        self.assertEqual(len(zlib.decompress(image[idat + 4:idat + 4 + length])), 4 * (1 + 4 * 3))
        _, _, sound = split_answer(exchange(self.server.port, b"GET /sound.wav HTTP/1.1\r\n\r\n"))
        with wave.open(io.BytesIO(sound)) as w:
            self.assertGreater(w.getnframes(), 0)

    def test_concurrent_requests_are_all_logged(self):
        self.server.page("/c", "c")
        threads = [threading.Thread(target=exchange, args=(self.server.port, f"GET /c?{i} HTTP/1.1\r\n\r\n".encode()))
                   for i in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(r.query for r in self.server.requests("/c")), sorted(str(i) for i in range(20)))

    def test_wait_for_sees_later_requests_and_gives_up(self):
        self.assertIsNone(self.server.wait_for_request("/later", timeout=0.2))
        threading.Timer(0.2, exchange, args=(self.server.port, b"GET /later HTTP/1.1\r\n\r\n")).start()
        request = self.server.wait_for_request("/later", timeout=10)
        self.assertIsNotNone(request)
        self.assertEqual(request.path, "/later")

    def test_slow_answers_only_after_its_delay(self):
        self.server.slow("/slow", 0.5, "late")
        sent = time.monotonic()
        _, _, body = split_answer(exchange(self.server.port, b"GET /slow HTTP/1.1\r\n\r\n"))
        self.assertEqual(body, b"late")
        self.assertGreaterEqual(time.monotonic() - sent, 0.5)

    def test_hang_never_answers_and_does_not_block_stopping(self):
        self.server.hang("/hang")
        port = self.server.port
        client = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
        self.addCleanup(client.close)
        client.sendall(b"GET /hang HTTP/1.1\r\n\r\n")
        self.assertIsNotNone(self.server.wait_for_request("/hang"))
        client.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            client.recv(1)
        stopper = threading.Thread(target=self.server.stop)
        stopper.start()
        stopper.join(timeout=30)
        self.assertFalse(stopper.is_alive(), "stop() waits for the hanging request")
        self.assertEqual([t.name for t in threading.enumerate() if t.name.startswith(f"test-server-{port}")], [])
        client.settimeout(5)
        try:
            self.assertEqual(client.recv(1), b"")
        except ConnectionResetError:
            pass

    def test_down_refuses_and_up_serves_on_the_same_port(self):
        self.server.page("/a", "a")
        port = self.server.port
        self.assertIn(b"200 OK", exchange(port, b"GET /a HTTP/1.1\r\n\r\n"))
        self.server.down()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
        self.server.up()
        self.assertEqual(self.server.port, port)
        self.assertIn(b"200 OK", exchange(port, b"GET /a HTTP/1.1\r\n\r\n"))
        self.assertEqual(self.server.count("/a"), 2)

    def test_the_server_ends_by_itself(self):
        server = TestServer(lifetime=0.3).start()
        self.addCleanup(server.stop)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", server.port), timeout=5).close()
            except ConnectionRefusedError:
                break
            time.sleep(0.05)
        else:
            self.fail("the server still listens long after its lifetime")


if __name__ == "__main__":
    unittest.main()
