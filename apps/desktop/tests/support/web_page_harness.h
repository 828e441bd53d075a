// What the tests of a real web view share: a small HTTP server on 127.0.0.1
// that records the requests a page sends it, a static file server for the
// app protocol, and a main-loop pump.
#pragma once

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app_protocol.h"

namespace tolvane::test_support {

struct HttpRequest {
  std::string method, path, origin, cookie, body;
};

// Accepts one request per connection, keeps it, and answers it with the
// given response (the whole HTTP text).
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~LoopbackHttpServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void loop() {
    for (;;) {
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string data;
      char buf[8192];
      std::size_t header_end = std::string::npos;
      while (header_end == std::string::npos) {
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, n);
        header_end = data.find("\r\n\r\n");
      }
      if (header_end == std::string::npos) {
        close(conn);
        continue;
      }
      HttpRequest req;
      std::istringstream head(data.substr(0, header_end));
      std::string line;
      std::getline(head, line);
      std::istringstream first(line);
      first >> req.method >> req.path;
      std::size_t length = 0;
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "origin") req.origin = value;
        if (name == "cookie") req.cookie = value;
        if (name == "content-length") length = std::stoul(value);
      }
      req.body = data.substr(header_end + 4);
      while (req.body.size() < length) {
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) break;
        req.body.append(buf, n);
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      (void)!write(conn, answer_.data(), answer_.size());
      close(conn);
    }
  }

  const std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
};

// A file of the folder for an app protocol request ("/" is the index page);
// HTML pages carry the given Content-Security-Policy.
inline platform::ProtocolResponse serve_folder(const std::filesystem::path& folder, const std::string& request,
                                               const std::string& policy) {
  std::string path = request.substr(0, request.find('?'));
  if (path == "/") path = "/index.html";
  platform::ProtocolResponse response;
  std::ifstream in(folder / path.substr(1), std::ios::binary);
  if (path.find("..") != std::string::npos || !in) {
    response.status = 404;
    response.content_type = "text/plain";
    return response;
  }
  response.body.assign(std::istreambuf_iterator<char>(in), {});
  bool html = path.ends_with(".html");
  response.content_type = html ? "text/html" : "text/javascript";
  if (html) response.headers.push_back({"Content-Security-Policy", policy});
  return response;
}

// Runs the main loop until the condition holds (or a generous guard passes).
template <class F>
bool pump_until(F done, int guard_seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tolvane::test_support
