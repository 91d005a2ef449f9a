/*
 * Tests the HEAD-request code against a small local server that runs on a thread of its own.
 * RunHeadRequest is checked for the exact bytes it sends, for the status it returns without
 * following redirects, for 404 on every kind of failure, and for its time limit and abort flag.
 * HttpHeadProbe runs one request in the background; the tests check that Abort, a new Start or
 * destroying the probe ends a running request, and that done is called only for a request that was
 * not ended. Each test makes its own server, which records what it received and whether the client
 * hung up, so the tests can wait for those events.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http_head.h"

namespace websaver::platform {
namespace {

using namespace std::chrono_literals;

// Fixed agent and accept texts, so that ExpectedRequest can rebuild byte for byte the head the
// client must send.
const char kAgent[] = "Mozilla/3.0 (compatible)";
const char kAccept[] = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
// A minimal 200 answer with no body, as fits a HEAD request.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n";
// How long the tests wait for something that should come at once; reached
// only when the code under test is broken.
constexpr auto kPatience = 60s;
// A "hanging" server answers 200 after this long, so that a request that is
// not ended by its time limit or its abort shows up as a 200.
constexpr int kLateSeconds = 30;

// Owns one descriptor and closes it on destruction, with -1 meaning none. Copying is deleted so
// that each descriptor is closed only once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A stand-in web server on 127.0.0.1, on a thread of its own: takes one
// connection at a time, keeps every byte it receives, and when a request's
// head is complete sends a fixed reply, after replyAfterSeconds, and closes.
// An empty reply closes without a word.
class TestServer {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname then reads back into port_. If
  // bind or listen fails, the thread is never started and port() stays 0, which a test can check.
  explicit TestServer(std::string reply, int replyAfterSeconds = 0, int port = 0)
      : reply_(std::move(reply)), delay_(replyAfterSeconds) {
    int stop[2];
    // The stop pipe is made before anything else, so the destructor always has a descriptor to
    // write to.
    if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    stopRead_ = std::make_unique<Fd>(stop[0]);
    stopWrite_ = std::make_unique<Fd>(stop[1]);
    listen_ = std::make_unique<Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listen_->get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listen_->get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_->get(), 8) != 0)
      return;  // port() stays 0
    socklen_t len = sizeof addr;
    ::getsockname(listen_->get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    // A byte on the stop pipe wakes every poll in Serve, so the thread ends even while it is
    // waiting for a connection or holding back a delayed reply. The result of the write is
    // ignored.
    if (::write(stopWrite_->get(), "x", 1) < 0) {
    }
    if (thread_.joinable()) thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& rest = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + rest;
  }

  // Every byte received so far, once a whole request head has arrived (or
  // after kPatience).
  std::string WaitForRequest() {
    std::unique_lock lock(mutex_);
    // Waits for the blank line that ends the head. On timeout it returns whatever arrived, which
    // then fails the caller's comparison.
    changed_.wait_for(lock, kPatience,
                      [&] { return received_.find("\r\n\r\n") != std::string::npos; });
    return received_;
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // True when the client closed the connection before the reply was due.
  bool WaitForClientToHangUp() {
    std::unique_lock lock(mutex_);
    // Wakes when Serve records either outcome of a connection, and reports whether the client hung
    // up.
    changed_.wait_for(lock, kPatience, [&] { return hungUp_ || replied_; });
    return hungUp_;
  }

 private:
  // Waits for fd to be readable; false when the server is to stop (or on
  // timeout, when timeoutMs is not -1).
  bool WaitReadable(int fd, int timeoutMs) {
    // The stop pipe is polled together with fd, and any event on it counts as a stop even when fd
    // is also ready.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopRead_->get(), POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    return n > 0 && fds[1].revents == 0;
  }

  // Handles connections one at a time. It reads until the head ends, waits delay_ seconds while
  // watching for the client to close, replies unless the client closed, and then records which of
  // the two happened.
  void Serve() {
    for (;;) {
      if (!WaitReadable(listen_->get(), -1)) return;
      Fd conn(::accept4(listen_->get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        if (!WaitReadable(conn.get(), -1)) return;
        char buf[4096];
        ssize_t n = ::read(conn.get(), buf, sizeof buf);
        // A client that closes or fails before the head is complete ends the read loop, and the
        // connection falls through to the delay and reply steps.
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
      }
      // With delay_ at 0 the wait loop does not run and the reply goes out at once.
      auto due = std::chrono::steady_clock::now() + std::chrono::seconds(delay_);
      bool hungUp = false;
      while (!hungUp && std::chrono::steady_clock::now() < due) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        pollfd fds[2] = {{conn.get(), POLLIN, 0}, {stopRead_->get(), POLLIN, 0}};
        // The cast rounds down, so the +1 keeps the timeout above zero when less than a
        // millisecond is left. For example, 0.4 ms left becomes 0 + 1 = 1 ms.
        if (::poll(fds, 2, static_cast<int>(left.count()) + 1) > 0) {
          if (fds[1].revents) return;
          char c;
          // read returns 0 when the client closed and -1 on error, and both count as a hang-up. A
          // stray byte is read and dropped.
          hungUp = ::read(conn.get(), &c, 1) <= 0;
        }
      }
      if (!hungUp && !reply_.empty())
        ::send(conn.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
      std::lock_guard lock(mutex_);
      (hungUp ? hungUp_ : replied_) = true;
      changed_.notify_all();
    }
  }

  std::string reply_;
  int delay_;
  int port_ = 0;
  std::unique_ptr<Fd> listen_, stopRead_, stopWrite_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  int connections_ = 0;
  bool hungUp_ = false;
  bool replied_ = false;
  std::thread thread_;  // last: started when everything else is there
};

// The limit defaults to 30 seconds, and the failure tests pass shorter ones to stay quick.
HeadRequest Request(const std::string& url, int timeoutSeconds = 30) {
  return HeadRequest{url, kAgent, kAccept, timeoutSeconds};
}

// HTTP/1.0 with Accept, User-Agent and Host in that order, ending in a blank line, and nothing
// else.
std::string ExpectedRequest(const std::string& target, const std::string& host) {
  return "HEAD " + target + " HTTP/1.0\r\nAccept: " + kAccept + "\r\nUser-Agent: " + kAgent +
         "\r\nHost: " + host + "\r\n\r\n";
}

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort() {
  // Binds port 0 to get a free port, then closes the socket on return without ever listening, so a
  // connection to that port is expected to be refused.
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(HttpHead, SendsTheRequestLineAndExactlyTheThreeHeaders) {
  // The target sent is the path and query with the fragment dropped, and "/" when the path is
  // empty. Credentials in the address add nothing to the head.
  const struct {
    std::string rest;  // what follows "http://[user@]127.0.0.1:<port>"
    std::string target;
    bool credentials;
  } cases[] = {
      {"/pages/a%20b.html?x=1&y=two#top", "/pages/a%20b.html?x=1&y=two", false},
      {"", "/", false},
      {"?q=1", "/?q=1", false},
      {"/private", "/private", true},  // no Authorization header
  };
  for (const auto& c : cases) {
    TestServer server(kOk);
    std::string port = std::to_string(server.port());
    std::string url = std::string("http://") + (c.credentials ? "user:secret@" : "") +
                      "127.0.0.1:" + port + c.rest;
    EXPECT_EQ(RunHeadRequest(Request(url), nullptr), 200) << url;
    EXPECT_EQ(server.Received(), ExpectedRequest(c.target, "127.0.0.1:" + port)) << url;
  }
}

TEST(HttpHead, HostHeaderLeavesOutTheDefaultPort) {
  for (const char* url : {"http://127.0.0.1/x", "http://127.0.0.1:80/x"}) {
    // Binds port 80 itself, so the test is skipped where that port is taken or not allowed. The
    // Host header must then be the bare host, whether the port was written out or left out.
    TestServer server(kOk, 0, 80);
    if (server.port() == 0) GTEST_SKIP() << "port 80 is not free here";
    EXPECT_EQ(RunHeadRequest(Request(url), nullptr), 200) << url;
    EXPECT_EQ(server.Received(), ExpectedRequest("/x", "127.0.0.1")) << url;
  }
}

TEST(HttpHead, AnswersTheServersStatusWithoutFollowingRedirects) {
  const struct {
    std::string statusLine;
    int status;
  } cases[] = {
      {"HTTP/1.0 200 OK", 200},        {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 301 Moved", 301},     {"HTTP/1.0 302 Found", 302},
      {"HTTP/1.0 403 Forbidden", 403}, {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/1.0 500 Oops", 500},
  };
  for (const auto& c : cases) {
    // The Location header is there so that following a redirect would show up as a second
    // connection.
    TestServer server(c.statusLine + "\r\nLocation: /elsewhere\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(RunHeadRequest(Request(server.url("/page")), nullptr), c.status) << c.statusLine;
    EXPECT_EQ(server.Connections(), 1) << c.statusLine;
  }
}

TEST(HttpHead, EveryFailureIs404) {
  TestServer notHttp("SSH-2.0-OpenSSH_9.2\r\n");
  TestServer silent("");  // closes without answering
  TestServer listening(kOk);
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",  // refused
      "http://no-such-host.invalid/",
      notHttp.url(),
      silent.url(),
      "gopher://127.0.0.1:" + std::to_string(listening.port()) + "/",  // not http(s)
      "http://",
  };
  // Each case gets a 5-second limit, so the silent server and the unknown host cannot hold the
  // test for long.
  for (const std::string& url : cases) EXPECT_EQ(RunHeadRequest(Request(url, 5), nullptr), 404) << url;
  // The gopher address points at a live server to show that the scheme is rejected before any
  // connection is made.
  EXPECT_EQ(listening.Connections(), 0);
}

TEST(HttpHead, ServerThatNeverAnswersIs404AfterTheTimeLimit) {
  TestServer server(kOk, kLateSeconds);
  // The server answers only after kLateSeconds, so only the 1-second limit can produce this 404.
  // The request itself must still have arrived intact.
  EXPECT_EQ(RunHeadRequest(Request(server.url(), 1), nullptr), 404);
  EXPECT_EQ(server.WaitForRequest(), ExpectedRequest("/", "127.0.0.1:" + std::to_string(server.port())));
}

TEST(HttpHead, AbortEndsTheRequestWith404) {
  TestServer server(kOk, kLateSeconds);
  std::atomic<bool> abort{false};
  // Sets the flag only once the server holds the whole request, so the abort hits a request
  // already in flight. The time limit is twice the reply delay, so only the abort can end it.
  std::thread aborter([&] {
    server.WaitForRequest();
    abort = true;
  });
  EXPECT_EQ(RunHeadRequest(Request(server.url(), 2 * kLateSeconds), &abort), 404);
  aborter.join();
  // Shows that the abort closed the socket rather than just giving up on waiting for it.
  EXPECT_TRUE(server.WaitForClientToHangUp());
}

TEST(HttpHeadProbe, AbortEndsARunningRequestWithoutCallingDone) {
  TestServer server(kOk, kLateSeconds);
  std::atomic<int> calls{0};
  HttpHeadProbe probe;
  // Busy is false before Start, true while the request waits for the late reply, and false again
  // as soon as Abort returns.
  EXPECT_FALSE(probe.Busy());
  probe.Start(Request(server.url(), 2 * kLateSeconds), [&](int) { ++calls; });
  server.WaitForRequest();
  EXPECT_TRUE(probe.Busy());
  probe.Abort();
  EXPECT_FALSE(probe.Busy());
  EXPECT_TRUE(server.WaitForClientToHangUp());
  EXPECT_EQ(calls, 0);
}

TEST(HttpHeadProbe, StartEndsThePreviousRequestAndCallsDoneOnceForTheNewOne) {
  TestServer hanging(kOk, kLateSeconds);
  TestServer prompt("HTTP/1.0 403 Forbidden\r\n\r\n");
  std::atomic<int> firstCalls{0}, secondCalls{0};
  std::promise<int> answer;
  {
    HttpHeadProbe probe;
    probe.Start(Request(hanging.url(), 2 * kLateSeconds), [&](int) { ++firstCalls; });
    hanging.WaitForRequest();
    // The promise is set only on the first call, so a repeated call cannot throw and shows up in
    // secondCalls instead.
    probe.Start(Request(prompt.url()), [&](int status) {
      if (secondCalls++ == 0) answer.set_value(status);
    });
    EXPECT_TRUE(hanging.WaitForClientToHangUp());
    auto status = answer.get_future();
    ASSERT_EQ(status.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(status.get(), 403);
  }
  EXPECT_EQ(firstCalls, 0);
  EXPECT_EQ(secondCalls, 1);
}

TEST(HttpHeadProbe, DestroyingItDuringAHangingRequestEndsTheRequest) {
  TestServer server(kOk, kLateSeconds);
  std::atomic<int> calls{0};
  {
    HttpHeadProbe probe;
    probe.Start(Request(server.url(), 2 * kLateSeconds), [&](int) { ++calls; });
    server.WaitForRequest();
  }
  EXPECT_TRUE(server.WaitForClientToHangUp());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace websaver::platform
