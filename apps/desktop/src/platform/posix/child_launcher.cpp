#include "platform/posix/child_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane::platform {

namespace {

// A line longer than this without an end character is delivered in pieces,
// so a child that never ends its line cannot grow the buffer without bound.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// After the process has ended, at most this much is still read from each
// stream (output of a grandchild that kept the pipe open is cut off there).
constexpr std::size_t kMaxDrainBytes = 16 << 20;

std::string os_error(int err) { return std::strerror(err); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Events of one run, from the reader thread to the receiving end.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<CommandEvent> queue;
  bool closed = false;
  bool receiver_gone = false;

  void push(CommandEvent event) {
    std::lock_guard lock(mutex);
    if (closed || receiver_gone) return;
    queue.push_back(std::move(event));
    ready.notify_one();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    ready.notify_all();
  }
};

class PipeEvents final : public CommandEvents {
 public:
  explicit PipeEvents(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ~PipeEvents() override {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    channel_->queue.clear();
  }
  std::optional<CommandEvent> recv() override {
    std::unique_lock lock(channel_->mutex);
    channel_->ready.wait(lock, [&] { return !channel_->queue.empty() || channel_->closed; });
    if (channel_->queue.empty()) return std::nullopt;
    CommandEvent event = std::move(channel_->queue.front());
    channel_->queue.pop_front();
    return event;
  }

 private:
  std::shared_ptr<Channel> channel_;
};

class PipeChild final : public ChildHandle {
 public:
  PipeChild(pid_t pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}
  ~PipeChild() override { close_fd(stdin_fd_); }
  int pid() const override { return pid_; }

 private:
  pid_t pid_;
  int stdin_fd_;
};

CommandEvent output_event(CommandEvent::Kind kind, std::string bytes) {
  CommandEvent e{kind, std::move(bytes), {}, std::nullopt, std::nullopt};
  return e;
}

CommandEvent error_event(std::string text) {
  CommandEvent e{CommandEvent::Kind::Error, {}, std::move(text), std::nullopt, std::nullopt};
  return e;
}

// One output stream of the child: its pipe and the bytes of an unfinished line.
struct Stream {
  CommandEvent::Kind kind;
  int fd;
  std::string buffer;

  void emit_lines(Channel& channel) {
    while (auto line = detail::take_line(buffer)) channel.push(output_event(kind, std::move(*line)));
    if (buffer.size() >= kMaxLineBytes) channel.push(output_event(kind, std::exchange(buffer, {})));
  }
  void finish(Channel& channel) {
    emit_lines(channel);
    if (!buffer.empty()) channel.push(output_event(kind, std::exchange(buffer, {})));
    close_fd(fd);
  }
  // One read. False once the stream has ended (end of file or an error).
  bool read_once(Channel& channel) {
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      emit_lines(channel);
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) channel.push(error_event("could not read the process's output: " + os_error(errno)));
    finish(channel);
    return false;
  }
  // Reads what the pipe holds now, without waiting, then ends the stream.
  void drain(Channel& channel) {
    std::size_t taken = 0;
    char chunk[65536];
    while (fd >= 0 && taken < kMaxDrainBytes) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
      buffer.append(chunk, static_cast<std::size_t>(n));
      emit_lines(channel);
    }
    finish(channel);
  }
};

struct WaitNote {
  int waited;  // 1 when waitpid succeeded
  int status;  // the wait status, or the errno of the failed wait
};

void reader_main(std::shared_ptr<Channel> channel, Stream out, Stream err, int note_fd) {
  Stream* streams[2] = {&out, &err};
  WaitNote note{0, ECHILD};
  bool exited = false;
  while (!exited) {
    pollfd fds[3];
    Stream* owners[3] = {nullptr, nullptr, nullptr};
    nfds_t count = 0;
    for (Stream* s : streams) {
      if (s->fd < 0) continue;
      owners[count] = s;
      fds[count++] = pollfd{s->fd, POLLIN, 0};
    }
    fds[count++] = pollfd{note_fd, POLLIN, 0};
    int ready = ::poll(fds, count, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      channel->push(error_event("could not wait for the process's output: " + os_error(errno)));
      break;  // read the wait note below, blocking
    }
    for (nfds_t i = 0; i + 1 < count; ++i) {
      if (fds[i].revents != 0) owners[i]->read_once(*channel);
    }
    if (fds[count - 1].revents != 0) exited = true;
  }
  // The waiter writes its note once the process is reaped (or closes the pipe).
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&note);
  while (got < sizeof note) {
    ssize_t n = ::read(note_fd, bytes + got, sizeof note - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(note_fd);
  if (got < sizeof note) note = WaitNote{0, ECHILD};

  // Everything the process wrote before it ended is in the pipes now.
  out.drain(*channel);
  err.drain(*channel);

  CommandEvent done{CommandEvent::Kind::Terminated, {}, {}, std::nullopt, std::nullopt};
  if (note.waited) {
    if (WIFEXITED(note.status)) done.code = WEXITSTATUS(note.status);
    if (WIFSIGNALED(note.status)) done.signal = WTERMSIG(note.status);
  } else {
    channel->push(error_event("could not wait for the process: " + os_error(note.status)));
  }
  channel->push(std::move(done));
  channel->close();
}

void waiter_main(pid_t pid, int note_fd) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  WaitNote note = r == pid ? WaitNote{1, status} : WaitNote{0, errno};
  const char* bytes = reinterpret_cast<const char*>(&note);
  std::size_t done = 0;
  while (done < sizeof note) {
    ssize_t n = ::write(note_fd, bytes + done, sizeof note - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(note_fd);
}

bool valid_env_name(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

// The inherited environment with each variable of the command set in order.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& vars) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : vars) {
    std::string entry = name + "=" + value;
    bool replaced = false;
    for (auto& existing : env) {
      if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
          existing[name.size()] == '=') {
        existing = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  return env;
}

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

}  // namespace

namespace detail {

std::optional<std::string> take_line(std::string& buffer) {
  std::size_t end = buffer.find('\n');
  if (end == std::string::npos) end = buffer.find('\r');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer.substr(0, end + 1);
  buffer.erase(0, end + 1);
  return line;
}

}  // namespace detail

Result<std::filesystem::path> executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("could not find the shell's executable: " + ec.message());
  std::filesystem::path dir = exe.parent_path();
  if (dir.empty() || !exe.has_filename()) {
    return make_error("the shell's executable path has no parent folder: " + exe.string());
  }
  return dir;
}

Result<Command> PosixChildLauncher::sidecar(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return make_error("not a plain executable name: " + name);
  }
  std::filesystem::path dir;
  if (dir_) {
    dir = *dir_;
  } else {
    dir = TVN_TRY(executable_dir());
  }
  Command command;
  command.program = (dir / name).string();
  return command;
}

Result<Spawned> PosixChildLauncher::spawn(const Command& command) {
  if (command.program.empty() || command.program.find('\0') != std::string::npos) {
    return make_error("no program to start");
  }
  for (const auto& [name, value] : command.env) {
    if (!valid_env_name(name)) return make_error("invalid environment variable name: " + name);
    if (value.find('\0') != std::string::npos) return make_error("invalid value of environment variable " + name);
  }

  // Every descriptor is close-on-exec in this process: only the three dup'ed
  // ends reach the child, and no other child inherits this one's stdin.
  Pipe in, out, err, note;
  if (!in.open() || !out.open() || !err.open() || !note.open()) return make_error(os_error(errno));
  for (int fd : {out.read, err.read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  std::vector<std::string> env = child_environment(command.env);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = command.program;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with no blocked signals and default dispositions (the
  // shell may ignore SIGPIPE; the server should not inherit that).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error(os_error(rc));

  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);

  auto channel = std::make_shared<Channel>();
  auto child = std::make_unique<PipeChild>(pid, std::exchange(in.write, -1));
  try {
    std::thread(waiter_main, pid, note.write).detach();
    note.write = -1;
  } catch (const std::system_error& e) {
    // Without a waiter nothing would reap the process; it loses its stdin
    // with the handle and exits by itself.
    return make_error(std::string("could not start the process's waiter: ") + e.what());
  }
  try {
    std::thread(reader_main, channel, Stream{CommandEvent::Kind::Stdout, out.read, {}},
                Stream{CommandEvent::Kind::Stderr, err.read, {}}, note.read)
        .detach();
    out.read = err.read = note.read = -1;
  } catch (const std::system_error& e) {
    return make_error(std::string("could not start the process's reader: ") + e.what());
  }

  Spawned spawned;
  spawned.events = std::make_unique<PipeEvents>(std::move(channel));
  spawned.child = std::move(child);
  return spawned;
}

}  // namespace tolvane::platform
