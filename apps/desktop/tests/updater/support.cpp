/*
 * Helpers for the updater tests cover several jobs. They read and write whole files, base64-encode
 * with libsodium and build gzip tar packages in memory with libarchive. They also make minisign
 * keys and signatures by running the minisign command. TestServer answers each request from a
 * route table that tests fill with set, and answers any other path with 404. make_keypair and sign
 * write into a folder the caller owns and then read back the files minisign produced.
 */
#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace updater_test {

// A missing file reads as an empty string, since nothing gets copied into ss.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first so tests can write deep paths in one call. An existing file is
// overwritten.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string base64(const std::string& bytes) {
  // The encoded length includes a NUL terminator, which is trimmed below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// True only when the shell reports exit status 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The fixed 8 MiB buffer (8u << 20 = 8,388,608 bytes) bounds the archive size, and `used` receives
// the byte count actually written.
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
      // A hard link is stored as a regular entry that carries a link target and no data.
      case TarEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    // Only plain files have data to write after the header.
    if (e.kind == TarEntry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// -W makes a key without a password and -f overwrites earlier files. The whole public key file is
// base64-encoded, as settings expect.
Keypair make_keypair(const fs::path& dir, const std::string& name) {
  Keypair key;
  key.secret_key = dir / (name + ".key");
  fs::path pub = dir / (name + ".pub");
  if (!run("minisign -G -W -f -p '" + pub.string() + "' -s '" + key.secret_key.string() + "' >/dev/null 2>&1"))
    throw std::runtime_error("minisign -G failed");
  key.pubkey_base64 = base64(read_file(pub));
  return key;
}

// The counter gives each signing a new message file, so signatures never overwrite one another. -l
// makes the legacy form, and -t sets the trusted comment.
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

TestServer::TestServer()
    : server_([this](const tolvane::test_support::HttpRequest& request) { return answer(request.path); }) {}

// routes_ is locked because answer reads it from the server's request handler.
void TestServer::set(const std::string& path, int status, std::string body, std::string location) {
  std::lock_guard lock(mutex_);
  routes_[path] = Response{status, std::move(body), std::move(location)};
}

std::string TestServer::accept_for(const std::string& path) {
  auto requests = server_.requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->path == path) return it->accept;
  return "";
}

// Unknown paths get 404 with body "missing". A 204 is sent with no Content-Length and no body, and
// every answer closes the connection.
std::string TestServer::answer(const std::string& path) {
  Response response{404, "missing", ""};
  {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Whatever\r\n";
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  if (response.status != 204) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head + (response.status == 204 ? "" : response.body);
}

}  // namespace updater_test
