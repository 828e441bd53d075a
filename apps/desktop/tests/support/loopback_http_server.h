// A small HTTP server on 127.0.0.1 for the C++ tests: one request per
// connection, answered with the whole HTTP text the test's handler returns;
// every request is kept for the test to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::test_support {

// Only the request line, three headers and the raw body are kept; every other header is dropped.
struct HttpRequest {
  std::string method, path, origin, cookie, accept, body;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<std::string(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    // sin_port stays 0, so the kernel picks a free port, read back by getsockname below.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts only after the socket and port are set, so loop never sees a half-built
    // server.
    thread_ = std::thread([this] { loop(); });
  }
  // Every request gets the same answer.
  explicit LoopbackHttpServer(std::string answer)
      : LoopbackHttpServer(Handler([answer = std::move(answer)](const HttpRequest&) { return answer; })) {}
  // Nothing listens on the port afterwards.
  ~LoopbackHttpServer() {
    // loop checks stop_ at least every 50 ms poll timeout, so the join returns within about that;
    // the socket closes only after the join, so loop never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Serves one connection at a time; a request is recorded before the handler runs, so a test that
  // has its answer finds the request in requests().
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // A connection closed before a full head is closed with no answer and not recorded.
      if (auto request = read_request(conn)) {
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(*request);
        }
        send_all(conn, handler_(*request));
      }
      ::close(conn);
    }
  }

  // The request line, the headers the tests read and a body of
  // Content-Length bytes; nothing when the connection ends before the head.
  static std::optional<HttpRequest> read_request(int conn) {
    std::string data;
    char buf[8192];
    std::size_t header_end = std::string::npos;
    // Reads until the blank line; bytes past it already belong to the body and are kept below.
    while (header_end == std::string::npos) {
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      data.append(buf, static_cast<std::size_t>(n));
      header_end = data.find("\r\n\r\n");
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
      if (name == "accept") req.accept = value;
      if (name == "content-length") length = std::stoul(value);
    }
    req.body = data.substr(header_end + 4);
    // The body is read up to Content-Length; if the peer closes early, the shorter body is kept.
    while (req.body.size() < length) {
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    return req;
  }

  static void send_all(int conn, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
      // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE; a failed send ends the
      // answer silently.
      ssize_t n = ::send(conn, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  const Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace tolvane::test_support
