// Test helpers: package archives built entry by entry, minisign keys and
// signatures made with the minisign tool, and a release server on the
// shared loopback HTTP server; temporary folders are the shared TempDir.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../support/loopback_http_server.h"
#include "../support/temp_dir.h"

namespace updater_test {

namespace fs = std::filesystem;

using tolvane::testing::TempDir;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
std::string base64(const std::string& bytes);
// Runs a shell command; true when it exits 0.
bool run(const std::string& command);

// One entry of a test archive.
struct TarEntry {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo } kind = File;
  std::string path;
  std::string content;  // File: the bytes; Symlink/Hardlink: the target
  int mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A minisign key pair made for the test, without a password.
struct Keypair {
  fs::path secret_key;
  std::string pubkey_base64;  // the form the manifest holds
};
Keypair make_keypair(const fs::path& dir, const std::string& name);
// Signs the bytes; legacy signs without the BLAKE2b prehash ("Ed").
std::string sign(const Keypair& key, const std::string& bytes, const fs::path& dir, bool legacy = false);

// Answers GET requests from a table of paths; records each request's
// Accept header.
class TestServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::string location;  // for redirects
  };
  TestServer();
  int port() const { return server_.port(); }
  std::string url(const std::string& path) const { return server_.url(path); }
  void set(const std::string& path, int status, std::string body, std::string location = "");
  // The Accept header of the last request for the path; "" when none came.
  std::string accept_for(const std::string& path);

 private:
  std::string answer(const std::string& path);
  std::mutex mutex_;
  std::map<std::string, Response> routes_;
  tolvane::test_support::LoopbackHttpServer server_;  // last: it stops before the routes go
};

}  // namespace updater_test
