#include "platform/updater/http.h"

#include "platform/updater/curl_library.h"

#include <map>
#include <memory>

namespace tolvane::platform::updater {
namespace {

constexpr long kMaxRedirects = 10;

struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool over_cap = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body.size() + n > sink->max_bytes) {
    sink->over_cap = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options) {
  std::string load_error;
  const CurlLibrary* lib = curl_library(&load_error);
  if (!lib) return make_error("error sending request for url (" + url + "): " + load_error);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easy_init(), lib->easy_cleanup);
  if (!curl) return make_error("error sending request for url (" + url + "): the HTTP client could not start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, lib->slist_free_all);
  if (!options.accept.empty())
    headers.reset(lib->slist_append(nullptr, ("Accept: " + options.accept).c_str()));

  Sink sink;
  sink.max_bytes = options.max_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  bool https = url.rfind("https://", 0) == 0;
  CURL* h = curl.get();
  lib->easy_setopt(h, CURLOPT_URL, url.c_str());
  lib->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  lib->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may not take an https request down to plain http.
  lib->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  lib->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  lib->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  lib->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up on a transfer that stalls for a minute.
  lib->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  if (options.timeout) lib->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
  if (options.ca_file) lib->easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
  if (!options.user_agent.empty()) lib->easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (headers) lib->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  lib->easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  lib->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  lib->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  lib->easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = lib->easy_perform(h);
  if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
    return make_error("error reading response body from " + url + ": larger than " +
                      std::to_string(options.max_bytes) + " bytes");
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : lib->easy_strerror(rc);
    return make_error("error sending request for url (" + url + "): " + detail);
  }
  HttpResponse response;
  lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

std::string status_text(long status) {
  static const std::map<long, const char*> reasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
      {511, "Network Authentication Required"}};
  auto it = reasons.find(status);
  return it == reasons.end() ? std::to_string(status) : std::to_string(status) + " " + it->second;
}

}  // namespace tolvane::platform::updater
