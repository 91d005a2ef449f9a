#include "platform/http_head.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace websaver::platform {

namespace {

constexpr int kFailed = 404;
// How long one wait for network activity lasts at most, so that an abort is
// seen soon even while the server stays silent.
constexpr int kWaitSliceMs = 50;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiFree {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
  void operator()(char* s) const { curl_free(s); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, TextFree>;

// An easy handle attached to a multi handle of its own; it is detached before
// either is freed, and freed before the multi handle.
class Transfer {
 public:
  Transfer() : multi_(curl_multi_init()), easy_(curl_easy_init()) {}
  ~Transfer() {
    if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  bool ok() const { return multi_ && easy_; }
  CURL* easy() const { return easy_.get(); }
  CURLM* multi() const { return multi_.get(); }
  bool Attach() {
    attached_ = curl_multi_add_handle(multi_.get(), easy_.get()) == CURLM_OK;
    return attached_;
  }

 private:
  Multi multi_;  // declared first: freed last
  Easy easy_;
  bool attached_ = false;
};

// Adds a header line to the list; false when out of memory. A value cannot
// break the header into two lines.
bool AddHeader(HeaderList& list, const std::string& name, std::string value) {
  std::replace(value.begin(), value.end(), '\r', ' ');
  std::replace(value.begin(), value.end(), '\n', ' ');
  // "Name;" is how a header with an empty value is sent as "Name:".
  std::string line = value.empty() ? name + ";" : name + ": " + value;
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return {};
  CurlText text(raw);
  return std::string(text.get());
}

int StopWhenAborted(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(flag);
  return abort && abort->load() ? 1 : 0;
}

// The request's options; false when one cannot be set.
bool Prepare(CURL* h, CURLU* url, curl_slist* headers, const std::atomic<bool>* abort,
             long timeout) {
  bool ok = true;
  auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_CURLU, url));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)));
  set(curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 0L));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(h, CURLOPT_NOPROXY, "*"));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopWhenAborted));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort)));
#if LIBCURL_VERSION_NUM >= 0x075700
  // An aborted request does not wait for a name lookup still under way.
  set(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
#endif
  return ok;
}

}  // namespace

int RunHeadRequest(const HeadRequest& r, const std::atomic<bool>* abort) {
  InitCurlOnce();
  auto aborted = [abort] { return abort && abort->load(); };
  if (aborted()) return kFailed;

  Url url(curl_url());
  if (!url) return kFailed;
  unsigned parseFlags = CURLU_DEFAULT_SCHEME;
  if (curl_url_set(url.get(), CURLUPART_URL, r.url.c_str(), parseFlags) != CURLUE_OK)
    return kFailed;
  // Credentials in the address would add an Authorization header.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);

  unsigned hostFlags = 0;
#ifdef CURLU_PUNYCODE
  hostFlags |= CURLU_PUNYCODE;
#endif
  std::string host = UrlPart(url.get(), CURLUPART_HOST, hostFlags);
  if (host.empty()) return kFailed;
  std::string port = UrlPart(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!port.empty()) host += ":" + port;

  // The empty "Host:" first keeps curl from sending its own Host header ahead
  // of the others; the one at the end is sent in its place.
  HeaderList headers(curl_slist_append(nullptr, "Host:"));
  if (!headers || !AddHeader(headers, "Accept", r.accept) ||
      !AddHeader(headers, "User-Agent", r.userAgent) || !AddHeader(headers, "Host", host))
    return kFailed;

  Transfer transfer;
  if (!transfer.ok()) return kFailed;
  long timeout = std::max(1, r.timeoutSeconds);
  if (!Prepare(transfer.easy(), url.get(), headers.get(), abort, timeout)) return kFailed;
  if (!transfer.Attach()) return kFailed;

  for (;;) {
    if (aborted()) return kFailed;
    int running = 0;
    if (curl_multi_perform(transfer.multi(), &running) != CURLM_OK) return kFailed;
    if (running == 0) break;
    if (curl_multi_poll(transfer.multi(), nullptr, 0, kWaitSliceMs, nullptr) != CURLM_OK)
      return kFailed;
  }
  if (aborted()) return kFailed;

  CURLcode result = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(transfer.multi(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == transfer.easy()) result = msg->data.result;
  }
  if (result != CURLE_OK) return kFailed;
  long status = 0;
  if (curl_easy_getinfo(transfer.easy(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
    return kFailed;
  return status >= 100 && status <= 999 ? static_cast<int>(status) : kFailed;
}

HttpHeadProbe::HttpHeadProbe() { InitCurlOnce(); }

HttpHeadProbe::~HttpHeadProbe() { Abort(); }

void HttpHeadProbe::Start(const HeadRequest& request, Done done) {
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id())
    throw std::logic_error("HttpHeadProbe::Start called from its own done");
  Abort();
  abort_ = false;
  busy_ = true;
  worker_ = std::thread([this, request, done = std::move(done)] {
    int status = RunHeadRequest(request, &abort_);
    if (!abort_.load() && done) done(status);
    busy_ = false;
  });
}

void HttpHeadProbe::Abort() {
  abort_ = true;
  if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) return;
  worker_.join();
  busy_ = false;
}

bool HttpHeadProbe::Busy() const { return busy_.load(); }

}  // namespace websaver::platform
