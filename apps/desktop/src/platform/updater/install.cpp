#include "platform/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/logging.h"
#include "platform/updater/updater.h"

namespace tolvane::platform::updater {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int e) { return std::strerror(e); }

Error package_error(const std::string& what) { return make_error("The update package " + what); }

// Splits an archive path into its components, dropping "." and empty ones.
// Nothing when the path is absolute or has a ".." component.
std::optional<std::vector<std::string>> relative_components(const std::string& path) {
  if (path.empty() || path[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

class Extractor {
 public:
  explicit Extractor(fs::path base) : base_(std::move(base)) {}

  Status run(std::string_view bytes) {
    std::unique_ptr<archive, decltype(&archive_read_free)> ar(archive_read_new(), archive_read_free);
    if (!ar) return package_error("could not be read: out of memory");
    archive_read_support_filter_gzip(ar.get());
    archive_read_support_format_tar(ar.get());
    if (archive_read_open_memory(ar.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
      return package_error(std::string("is not a gzip-compressed tar archive: ") + archive_error_string(ar.get()));
    bool any = false;
    while (true) {
      archive_entry* entry = nullptr;
      int rc = archive_read_next_header(ar.get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) return unreadable(ar.get());
      TVN_TRY(extract(ar.get(), entry));
      any = true;
    }
    if (!any) return package_error("is empty");
    return check_links();
  }

 private:
  Status unreadable(archive* ar) {
    const char* why = archive_error_string(ar);
    return package_error(std::string("is not a valid gzip-compressed tar archive: ") + (why ? why : "unknown error"));
  }

  // The entry's path inside the package, checked: relative, no "..", under
  // the top-level folder, not through a link made earlier.
  Result<std::vector<std::string>> checked_path(const char* raw_path) {
    std::string raw = raw_path ? raw_path : "";
    auto parts = relative_components(raw);
    if (!parts) return package_error("holds an entry outside its folder: `" + raw + "`");
    if (parts->empty()) return *parts;
    if ((*parts)[0] != kPackageRootFolder)
      return package_error("holds `" + raw + "` outside its `" + kPackageRootFolder + "/` folder");
    for (std::size_t n = 1; n < parts->size(); ++n) {
      if (links_.count(join(*parts, n))) return package_error("holds `" + raw + "` inside a link");
    }
    return *parts;
  }

  Status make_parents(const std::vector<std::string>& parts) {
    for (std::size_t n = 1; n < parts.size(); ++n) {
      TVN_TRY(make_dir(join(parts, n), 0755));
    }
    return ok_status();
  }

  Status make_dir(const std::string& rel, mode_t mode) {
    fs::path path = base_ / rel;
    if (::mkdir(path.c_str(), mode) == 0) return ok_status();
    struct stat st {};
    if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok_status();
    return package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
  }

  Status extract(archive* ar, archive_entry* entry) {
    const auto parts = TVN_TRY(checked_path(archive_entry_pathname(entry)));
    if (parts.empty()) return ok_status();  // the archive's own "./"
    std::string rel = join(parts, parts.size());
    TVN_TRY(make_parents(parts));
    fs::path path = base_ / rel;
    mode_t perm = archive_entry_perm(entry) & 0777;

    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = checked_path(hard);
      if (!target) return package_error("holds a hard link `" + rel + "` that points outside its folder");
      std::string target_rel = join(target.value(), target.value().size());
      if (!files_.count(target_rel))
        return package_error("holds a hard link `" + rel + "` to `" + target_rel + "`, which is not a file in it");
      if (::linkat(AT_FDCWD, (base_ / target_rel).c_str(), AT_FDCWD, path.c_str(), 0) != 0)
        return package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
      files_.insert(rel);
      return ok_status();
    }

    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR: {
        TVN_TRY(make_dir(rel, perm | 0700));
        ::chmod(path.c_str(), perm | 0700);
        return ok_status();
      }
      case AE_IFREG: return write_file(ar, entry, rel, perm);
      case AE_IFLNK: return make_link(rel, parts, archive_entry_symlink(entry));
      default: return package_error("holds `" + rel + "`, which is neither a file, a folder nor a link");
    }
  }

  Status write_file(archive* ar, archive_entry* entry, const std::string& rel, mode_t perm) {
    fs::path path = base_ / rel;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
    Status status = ok_status();
    const void* block;
    size_t size;
    la_int64_t offset = 0;
    while (true) {
      int rc = archive_read_data_block(ar, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        status = unreadable(ar);
        break;
      }
      const char* p = static_cast<const char*>(block);
      while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
          if (errno == EINTR) continue;
          status = package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
          break;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
      }
      if (!status) break;
    }
    // A sparse file may end in a hole: give the file its full length.
    if (status && archive_entry_size_is_set(entry) && ::ftruncate(fd, archive_entry_size(entry)) != 0)
      status = package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
    if (status && ::fchmod(fd, perm) != 0)
      status = package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
    if (::close(fd) != 0 && status)
      status = package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
    if (status) files_.insert(rel);
    return status;
  }

  Status make_link(const std::string& rel, const std::vector<std::string>& parts, const char* raw_target) {
    std::string target = raw_target ? raw_target : "";
    Error out = package_error("holds a link `" + rel + "` that points outside its folder: `" + target + "`");
    if (target.empty() || target[0] == '/') return out;
    // Resolve the target by its text from the link's folder; it must stay
    // inside the top-level folder.
    std::vector<std::string> where(parts.begin(), parts.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
      auto slash = target.find('/', start);
      if (slash == std::string::npos) slash = target.size();
      std::string part = target.substr(start, slash - start);
      if (part == "..") {
        if (where.size() <= 1) return out;
        where.pop_back();
      } else if (!part.empty() && part != ".") {
        where.push_back(part);
      }
      start = slash + 1;
    }
    if (::symlink(target.c_str(), (base_ / rel).c_str()) != 0)
      return package_error("could not be unpacked: `" + rel + "`: " + errno_text(errno));
    links_.insert(rel);
    link_targets_.emplace_back(rel, target);
    return ok_status();
  }

  // Links through links can climb out where the text alone does not show
  // it: resolve each one on disk, now that every entry is in place.
  Status check_links() {
    std::error_code ec;
    fs::path root = fs::canonical(base_ / kPackageRootFolder, ec);
    if (ec) return ok_status();  // no top-level folder: reported by the caller
    for (const auto& [rel, target] : link_targets_) {
      fs::path resolved = fs::weakly_canonical((base_ / rel).parent_path() / target, ec);
      if (ec || !is_within(resolved, root))
        return package_error("holds a link `" + rel + "` that points outside its folder: `" + target + "`");
    }
    return ok_status();
  }

  fs::path base_;
  std::set<std::string> files_;
  std::set<std::string> links_;
  std::vector<std::pair<std::string, std::string>> link_targets_;
};

// Puts fresh in place of target in one step where the file system can;
// afterwards the previous installation sits at fresh.
Status swap_in(const fs::path& fresh, const fs::path& target) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return ok_status();
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return make_error("Could not put the update in place of " + target.string() + ": " + errno_text(errno));
#elif defined(__APPLE__)
  if (::renamex_np(fresh.c_str(), target.c_str(), RENAME_SWAP) == 0) return ok_status();
  if (errno != ENOTSUP && errno != EINVAL)
    return make_error("Could not put the update in place of " + target.string() + ": " + errno_text(errno));
#endif
  // Two renames: the old folder moves aside, the new one takes its place,
  // and the old one comes back when the second rename fails.
  fs::path aside = fresh.parent_path() / "previous";
  if (::rename(target.c_str(), aside.c_str()) != 0)
    return make_error("Could not put the update in place of " + target.string() + ": " + errno_text(errno));
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::rename(aside.c_str(), target.c_str());
    return make_error("Could not put the update in place of " + target.string() + ": " + errno_text(e));
  }
  if (::rename(aside.c_str(), fresh.c_str()) != 0) {
    // Left under "previous"; removed with the staging folder all the same.
  }
  return ok_status();
}

// The shell a package must hold: an executable file (a link to one inside
// the package will do).
Status check_shell(const fs::path& fresh, const fs::path& shell_path) {
  struct stat st {};
  if (::stat((fresh / shell_path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
    return ok_status();
  return package_error("has no executable `" + shell_path.string() + "` in its `" + kPackageRootFolder +
                       "/` folder; the installation is kept");
}

// "." + name + ".update-" + the six characters mkdtemp fills in.
bool is_staging_name(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes the staging folders of this installation that an install left
// behind when its process ended before it finished. Only folders of this
// user; a link of that name is left alone.
void remove_leftover_staging(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_staging_name(name, prefix)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) log_warn(kLogTarget, "could not remove " + it->path().string() + ": " + removed.message());
    else log_info(kLogTarget, "removed the leftover staging folder " + it->path().string());
  }
}

std::atomic<bool> g_install_claimed{false};

// A lock on the installation folder itself, for installs of other
// processes; released when the install ends (or the process is replaced).
class FolderLock {
 public:
  explicit FolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False when another process holds it (or the folder cannot be opened).
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

bool is_inside_path(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

InstallClaim::~InstallClaim() {
  if (held_) g_install_claimed.store(false);
}

std::optional<InstallClaim> claim_install() {
  if (g_install_claimed.exchange(true)) return std::nullopt;
  return std::optional<InstallClaim>(InstallClaim());
}

Status install_package(std::string_view archive_bytes, const fs::path& install_dir, const fs::path& shell_path) {
  auto claim = claim_install();
  if (!claim) return make_error(kInstallBusyText);
  return install_package(*claim, archive_bytes, install_dir, shell_path);
}

Status install_package(const InstallClaim&, std::string_view archive_bytes, const fs::path& install_dir,
                       const fs::path& shell_path) {
  if (!is_inside_path(shell_path))
    return make_error("The shell path `" + shell_path.string() + "` is not inside the installation");
  std::error_code ec;
  fs::path target = fs::canonical(install_dir, ec);
  if (ec) return make_error("The installation folder " + install_dir.string() + " cannot be found: " + ec.message());
  if (!fs::is_directory(target, ec))
    return make_error("The installation folder " + target.string() + " is not a folder");
  fs::path parent = target.parent_path();
  if (::access(parent.c_str(), W_OK) != 0 || ::access(target.c_str(), W_OK) != 0)
    return make_error("Cannot install the update: the installation folder " + target.string() +
                      " (or the folder that holds it) is not writable by this user, and no administrator "
                      "prompt is offered here; update it with an account that may write there");

  FolderLock lock(target);
  if (!lock.held()) return make_error(kInstallBusyText);
  const std::string staging_prefix = "." + target.filename().string() + ".update-";
  remove_leftover_staging(parent, staging_prefix);

  std::string pattern = (parent / (staging_prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return make_error("Could not make a staging folder beside " + target.string() + ": " + errno_text(errno));
  fs::path staging = pattern;
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
      if (ignored) log_warn(kLogTarget, "could not remove " + path.string() + ": " + ignored.message());
    }
  } cleanup{staging};

  log_info(kLogTarget, "unpacking the update beside " + target.string());
  TVN_TRY(Extractor(staging).run(archive_bytes));
  fs::path fresh = staging / kPackageRootFolder;
  struct stat st {};
  if (::lstat(fresh.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return package_error(std::string("has no `") + kPackageRootFolder + "/` folder");
  TVN_TRY(check_shell(fresh, shell_path));
#if defined(__linux__)
  // The new files reach the disk before they take the installation's place.
  if (int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
#endif
  TVN_TRY(swap_in(fresh, target));
  log_info(kLogTarget, "the update is in place at " + target.string());
  return ok_status();
}

}  // namespace tolvane::platform::updater
