// The supervisor of a sandboxed shell command: bubblewrap runs it inside the sandbox, and it
// runs the shell there, waits for it and reports on a status descriptor.
//
//   velmora-shell-init <status fd> <program> [arguments...]
//
// It writes "ready\n" as soon as it runs (the sandbox was built), then "exit <wait status>\n"
// when the program ended, or "refused <errno>\n" when the program could not be started.
// bubblewrap's own exit code cannot tell a shell killed by a signal from one that exited with
// 128 plus that number, and it exits with 1 when it fails to build the sandbox; these lines
// can. When the status descriptor's reader goes away (the program that asked for the command
// ended), it ends at once: bubblewrap's init then exits, which ends every process of the
// sandbox's process namespace.
//
// It is the shell's parent but not the namespace's init: orphans go to bubblewrap's init.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/number.hpp"

extern char** environ;

namespace {

// glibc 2.36 declares pidfd_open without C linkage for C++.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void report(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The exit code that passes the shell's end on to bubblewrap.
int passed_on(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// Waits for `pid`; none when the status reader went away first.
bool wait_for(pid_t pid, int status_fd, int& status) {
  int pidfd = open_pidfd(pid);
  while (pidfd >= 0) {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {status_fd, 0, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    // A pipe's write end reports an error once its reader is gone.
    if (fds[1].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 255 << 8;
      break;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  const auto fd = velmora::text::parse_decimal(argv[1], 1024);
  if (!fd) return 127;
  int status_fd = static_cast<int>(*fd);
  // The shell never sees the status descriptor.
  if (::fcntl(status_fd, F_SETFD, FD_CLOEXEC) != 0) return 127;

  // Before the shell runs, so that nothing it does can come first.
  report(status_fd, "ready\n");
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
  if (rc != 0) {
    report(status_fd, "refused " + std::to_string(rc) + "\n");
    return 127;
  }
  int status = 0;
  if (!wait_for(pid, status_fd, status)) return 1;
  report(status_fd, "exit " + std::to_string(status) + "\n");
  return passed_on(status);
}
