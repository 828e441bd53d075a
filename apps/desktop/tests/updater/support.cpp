#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace updater_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tolvane-updater-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  std::string out(8u << 20, '\0');
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

Keypair make_keypair(const fs::path& dir, const std::string& name) {
  Keypair key;
  key.secret_key = dir / (name + ".key");
  fs::path pub = dir / (name + ".pub");
  if (!run("minisign -G -W -f -p '" + pub.string() + "' -s '" + key.secret_key.string() + "' >/dev/null 2>&1"))
    throw std::runtime_error("minisign -G failed");
  key.pubkey_base64 = base64(read_file(pub));
  return key;
}

std::string sign(const Keypair& key, const std::string& bytes, const fs::path& dir, bool legacy) {
  static int counter = 0;
  fs::path file = dir / ("signed-" + std::to_string(++counter));
  write_file(file, bytes);
  std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.secret_key.string() + "' -m '" +
                    file.string() + "' -t 'test release' </dev/null >/dev/null 2>&1";
  if (!run(cmd)) throw std::runtime_error("minisign -S failed");
  return base64(read_file(file.string() + ".minisig"));
}

// ---- the server ----------------------------------------------------------

TestServer::TestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::set(const std::string& path, int status, std::string body, std::string location) {
  std::lock_guard lock(mutex_);
  routes_[path] = Response{status, std::move(body), std::move(location)};
}

std::string TestServer::accept_for(const std::string& path) {
  std::lock_guard lock(mutex_);
  return accepts_[path];
}

void TestServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    {
      std::istringstream line(request.substr(0, request.find("\r\n")));
      std::string method;
      line >> method >> path;
    }
    std::string accept;
    for (size_t pos = request.find("\r\n"); pos != std::string::npos;) {
      size_t next = request.find("\r\n", pos + 2);
      std::string header = request.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      if (header.size() > 7 && strncasecmp(header.c_str(), "accept:", 7) == 0) {
        accept = header.substr(7);
        accept.erase(0, accept.find_first_not_of(' '));
      }
      pos = next;
    }
    Response response{404, "missing", ""};
    {
      std::lock_guard lock(mutex_);
      accepts_[path] = accept;
      if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Whatever\r\n";
    if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
    if (response.status != 204) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    std::string all = head + (response.status == 204 ? "" : response.body);
    for (size_t sent = 0; sent < all.size();) {
      ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace updater_test
