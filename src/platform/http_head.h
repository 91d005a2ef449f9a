// The page reachability probe: one HTTP/1.0 HEAD request whose only answer is
// the response's status code.
//
// What reaches the server is exactly
//
//   HEAD <path and query, or "/"> HTTP/1.0
//   Accept: <accept>
//   User-Agent: <userAgent>
//   Host: <host>[:<port>]        (the port only when it is not the scheme's default)
//
// and nothing else: no proxy, no redirect followed (a 301 or 302 is the
// answer), no credentials (a "user:password@" part of the address is left
// out), only http and https. Every failure (a name that does not resolve, a
// refused connection, no answer within the time limit, an abort, a reply that
// is not HTTP, another scheme) answers 404.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace websaver::platform {

struct HeadRequest {
  std::string url;
  std::string userAgent;
  std::string accept;
  int timeoutSeconds = 0;  // the whole request; anything below 1 counts as 1
};

// The status code of the server's answer to a HEAD request for r.url, or 404
// on any failure. Runs on the calling thread; when abort is given and becomes
// true, the request ends within a fraction of a second and the answer is 404.
int RunHeadRequest(const HeadRequest& r, const std::atomic<bool>* abort);

// Runs one request at a time on a thread of its own.
class HttpHeadProbe {
 public:
  // Called on the probe's thread with the status. It must not call Start or
  // destroy the probe; calling Abort from it does nothing.
  using Done = std::function<void(int status)>;

  HttpHeadProbe();
  ~HttpHeadProbe();  // aborts a running request and waits for its thread
  HttpHeadProbe(const HttpHeadProbe&) = delete;
  HttpHeadProbe& operator=(const HttpHeadProbe&) = delete;

  // Aborts (and waits for) any running request, then starts this one. done is
  // called exactly once, unless Abort or a later Start comes first.
  void Start(const HeadRequest& request, Done done);

  // Ends the running request at once; its done is then not called. When done
  // is already running, waits for it to return.
  void Abort();

  // True from Start until the request's done has returned or it was aborted.
  bool Busy() const;

 private:
  std::thread worker_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> busy_{false};
};

}  // namespace websaver::platform
