/*
 * Tests install_package and claim_install against a throwaway installation folder. Each test
 * builds a gzip tar package in memory with make_tar_gz and installs it into a fresh Installation.
 * It then checks either the new contents or two things: that the error message starts with an
 * expected prefix, and that untouched still holds. Because each Installation has its own parent
 * folder, no case sees another's leftovers. The busy checks hold a claim, or an flock on the
 * installation folder, only inside a block, so the last install in that test can succeed.
 */
#include "platform/updater/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

using namespace updater_test;
using tolvane::platform::updater::install_package;
using E = TarEntry;

// An installation folder "Tolvane" with a marker file, inside a parent
// that holds nothing else.
struct Installation {
  // Declared before dir on purpose: members are initialized in declaration order, and dir's
  // initializer calls parent.path().
  TempDir parent;
  fs::path dir = parent.path() / "Tolvane";
  Installation() { write_file(dir / "tolvane", "old shell"); }
  // True only when the parent holds exactly one entry, the marker keeps its old text and the
  // folder holds nothing but the marker. Any leftover staging folder, kept old copy or extra
  // extracted file therefore makes it false.
  bool untouched() const {
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(parent.path())) ++entries;
    return entries == 1 && read_file(dir / "tolvane") == "old shell" &&
           std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 1;
  }
};

// The package mixes a leading "./", a file whose folder has no entry of its own, relative symlinks
// within and across folders, and a hard link. The old web/old.js proves the folder is replaced
// rather than merged.
TEST(Install, GoodPackageReplacesTheWholeFolder) {
  Installation inst;
  write_file(inst.dir / "web" / "old.js", "gone");
  auto archive = make_tar_gz({
      {E::Dir, "Tolvane/", "", 0755},
      {E::File, "Tolvane/tolvane", "new shell", 0755},
      {E::File, "./Tolvane/tolvane-server", "new server", 0755},
      {E::File, "Tolvane/web/index.html", "<html>", 0644},  // its folder has no entry of its own
      {E::Symlink, "Tolvane/web/current", "index.html"},
      {E::Symlink, "Tolvane/bin/server", "../tolvane-server"},
      {E::Hardlink, "Tolvane/web/copy.html", "Tolvane/web/index.html"},
  });
  // With two arguments the shell name defaults to the one the refusal test expects, `tolvane`.
  auto status = install_package(archive, inst.dir);
  ASSERT_TRUE(status.ok()) << status.error().message;

  EXPECT_EQ(read_file(inst.dir / "tolvane"), "new shell");
  EXPECT_EQ(read_file(inst.dir / "tolvane-server"), "new server");
  EXPECT_EQ(read_file(inst.dir / "web" / "current"), "<html>");
  EXPECT_EQ(read_file(inst.dir / "bin" / "server"), "new server");
  EXPECT_EQ(read_file(inst.dir / "web" / "copy.html"), "<html>");
  EXPECT_FALSE(fs::exists(inst.dir / "web" / "old.js"));
  // The 0755 mode recorded in the archive must survive extraction.
  EXPECT_TRUE((fs::status(inst.dir / "tolvane").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Only the installation is left: no staging folder, no old copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(inst.parent.path()), fs::directory_iterator()), 1);
}

TEST(Install, HostileOrBrokenPackagesFailAndLeaveTheInstallationWhole) {
  const std::string out = "The update package holds";
  struct Case {
    const char* name;
    std::string archive;
    std::string error_prefix;
  };
  // In "symlink out through another link", l2 resolves to Tolvane itself. So l1's target
  // sub/l2/../../x climbs from Tolvane to its grandparent, although read lexically it would stay
  // at Tolvane/x. In "truncated", only the first 300 bytes of the gzip stream of a 200000-byte
  // file are kept.
  const std::vector<Case> cases = {
      {"absolute path", make_tar_gz({{E::File, "Tolvane/a", "x"}, {E::File, "/tmp/tolvane-evil", "x"}}),
       out + " an entry outside its folder: `/tmp/tolvane-evil`"},
      {"dot dot", make_tar_gz({{E::File, "Tolvane/../../evil", "x"}}),
       out + " an entry outside its folder: `Tolvane/../../evil`"},
      {"outside the top folder", make_tar_gz({{E::File, "Tolvane/a", "x"}, {E::File, "Other/b", "x"}}),
       out + " `Other/b` outside its `Tolvane/` folder"},
      {"symlink to an absolute path", make_tar_gz({{E::Symlink, "Tolvane/etc", "/etc"}}),
       out + " a link `Tolvane/etc` that points outside its folder: `/etc`"},
      {"symlink climbing out", make_tar_gz({{E::Symlink, "Tolvane/sub/up", "../../.."}}),
       out + " a link `Tolvane/sub/up` that points outside its folder"},
      {"symlink out through another link",
       make_tar_gz({{E::Symlink, "Tolvane/sub/l2", ".."}, {E::Symlink, "Tolvane/l1", "sub/l2/../../x"}}),
       out + " a link `Tolvane/l1` that points outside its folder"},
      {"file written through a link",
       make_tar_gz({{E::Dir, "Tolvane/sub", ""}, {E::Symlink, "Tolvane/ln", "sub"}, {E::File, "Tolvane/ln/f", "x"}}),
       out + " `Tolvane/ln/f` inside a link"},
      {"hard link out", make_tar_gz({{E::Hardlink, "Tolvane/passwd", "/etc/passwd"}}),
       out + " a hard link `Tolvane/passwd` that points outside its folder"},
      {"hard link to a link",
       make_tar_gz({{E::Symlink, "Tolvane/l", "x"}, {E::Hardlink, "Tolvane/h", "Tolvane/l"}}),
       out + " a hard link `Tolvane/h` to `Tolvane/l`, which is not a file in it"},
      {"fifo", make_tar_gz({{E::Fifo, "Tolvane/pipe", ""}}), out + " `Tolvane/pipe`, which is neither"},
      {"no top folder", make_tar_gz({{E::File, "./", ""}}), "The update package "},
      {"not an archive", std::string("definitely not gzip"), "The update package is not a"},
      {"truncated", make_tar_gz({{E::File, "Tolvane/big", std::string(200000, 'z')}}).substr(0, 300),
       "The update package is not a valid"},
  };
  // A fresh Installation per case, so one case's damage cannot mask another's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    auto status = install_package(c.archive, inst.dir);
    ASSERT_FALSE(status.ok());
    // Only the prefix is compared, so the message may add detail after it.
    EXPECT_EQ(status.error().message.substr(0, c.error_prefix.size()), c.error_prefix) << status.error().message;
    EXPECT_TRUE(inst.untouched());
    // Checks that the absolute-path case wrote nothing at its target, even though it failed.
    EXPECT_FALSE(fs::exists("/tmp/tolvane-evil"));
  }
}

// The shell must be in the package, as an executable file of the
// installation's name; otherwise the working installation stays.
TEST(Install, PackageWithoutAnExecutableShellIsRefused) {
  const std::string refused = "The update package has no executable `tolvane` in its `Tolvane/` folder";
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  };
  // Every case lacks a regular executable file named exactly `tolvane` directly in the top folder.
  // A dangling link of that name does not count.
  const std::vector<Case> cases = {
      {"no shell", {{E::File, "Tolvane/tolvane-server", "server", 0755}}},
      {"shell not executable", {{E::File, "Tolvane/tolvane", "shell", 0644}}},
      {"shell is a folder", {{E::Dir, "Tolvane/tolvane/", "", 0755}, {E::File, "Tolvane/tolvane/x", "x", 0755}}},
      {"another name", {{E::File, "Tolvane/Tolvane", "shell", 0755}}},
      {"link to nothing", {{E::Symlink, "Tolvane/tolvane", "missing"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    auto status = install_package(make_tar_gz(c.entries), inst.dir);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message.substr(0, refused.size()), refused) << status.error().message;
    EXPECT_TRUE(inst.untouched());
  }
  // The name is the installation's own: here "bin/app".
  Installation inst;
  auto archive = make_tar_gz({{E::File, "Tolvane/bin/app", "new shell", 0755}});
  // The default name `tolvane` is absent, so this is refused. The third argument names the shell
  // relative to the installation folder.
  EXPECT_FALSE(install_package(archive, inst.dir).ok());
  // Reusing inst is fine because the refused attempt left it whole.
  auto status = install_package(archive, inst.dir, "bin/app");
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(read_file(inst.dir / "bin" / "app"), "new shell");
}

// An install whose process ended before it finished (a quit, or the
// restart of another install) left its staging folder behind: the next
// install removes it, and nothing else.
TEST(Install, LeftoverStagingFoldersAreRemovedFirst) {
  Installation inst;
  const fs::path parent = inst.parent.path();
  // Two leftovers whose names are ".Tolvane.update-" followed by six characters. One holds a large
  // half-written shell, and the other holds a previous copy.
  write_file(parent / ".Tolvane.update-Ab3x9Z" / "Tolvane" / "tolvane", std::string(100000, 'x'));
  write_file(parent / ".Tolvane.update-q7Rt2m" / "previous" / "tolvane", "old copy");
  // Each of these differs from a leftover's name in one way only: a four-character suffix, another
  // folder name, no leading dot, or a seven-character suffix. All must survive.
  const std::vector<std::string> kept = {".Tolvane.update-keep", ".Other.update-Ab3x9Z", "Tolvane.update-Ab3x9Z",
                                         ".Tolvane.update-Ab3x9Z7"};
  for (const auto& name : kept) write_file(parent / name / "f", "mine");
  // A link whose name matches the leftover pattern. The link is kept, and so is the folder it
  // points to.
  fs::create_directory_symlink(parent / ".Other.update-Ab3x9Z", parent / ".Tolvane.update-link00");

  auto status = install_package(make_tar_gz({{E::File, "Tolvane/tolvane", "new shell", 0755}}), inst.dir);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_FALSE(fs::exists(parent / ".Tolvane.update-Ab3x9Z"));
  EXPECT_FALSE(fs::exists(parent / ".Tolvane.update-q7Rt2m"));
  for (const auto& name : kept) EXPECT_EQ(read_file(parent / name / "f"), "mine") << name;
  EXPECT_TRUE(fs::is_symlink(parent / ".Tolvane.update-link00"));
  EXPECT_EQ(read_file(parent / ".Other.update-Ab3x9Z" / "f"), "mine");
}

// One install at a time, in this process and across processes: a second
// one is answered at once and touches nothing.
TEST(Install, SecondInstallAtTheSameTimeIsRefused) {
  Installation inst;
  auto archive = make_tar_gz({{E::File, "Tolvane/tolvane", "new shell", 0755}});
  const std::string busy = tolvane::platform::updater::kInstallBusyText;
  {
    // While this claim lives, a second claim_install in the same process gets nothing. The claim
    // ends with the block, and the final install below shows it is released then.
    auto claim = tolvane::platform::updater::claim_install();
    ASSERT_TRUE(claim.has_value());
    EXPECT_FALSE(tolvane::platform::updater::claim_install().has_value());
    auto status = install_package(archive, inst.dir);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, busy);
    EXPECT_TRUE(inst.untouched());
  }
  {
    // Another process's install holds the installation folder's lock.
    int fd = ::open(inst.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto status = install_package(archive, inst.dir);
    ::close(fd);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, busy);
    EXPECT_TRUE(inst.untouched());
  }
  auto status = install_package(archive, inst.dir);
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(read_file(inst.dir / "tolvane"), "new shell");
}

TEST(Install, FolderTheUserMayNotWriteFailsClearly) {
  Installation inst;
  // Owner gets rwx, others get r-x, and no one but the owner may write to the parent.
  fs::permissions(inst.parent.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  auto archive = make_tar_gz({{E::File, "Tolvane/tolvane", "new"}});
  // The check runs as an unprivileged user in a child; root may write anywhere.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    // As root, the child drops to group, then user, id 65534. setgid must come first because a
    // non-root process cannot change its group. If either call fails, the child exits with 2,
    // which the parent's exit check rejects.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    auto status = install_package(archive, inst.dir);
    std::string text = status.ok() ? "ok" : status.error().message;
    (void)!write(pipefd[1], text.data(), text.size());
    // _exit skips atexit handlers and test-framework teardown in the child.
    _exit(0);
  }
  // Closing the parent's write end lets read return 0 once the child exits.
  close(pipefd[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Exit code 0 also shows the privilege drop did not fail.
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  // rfind with position 0 is a starts-with test. The message must name the folder's canonical
  // path.
  EXPECT_EQ(text.rfind("Cannot install the update: the installation folder " + fs::canonical(inst.dir).string() +
                           " (or the folder that holds it) is not writable",
                       0),
            0u)
      << text;
  EXPECT_TRUE(inst.untouched());
}

}  // namespace
