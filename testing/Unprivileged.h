#pragma once
// Runs a piece of a test as a user without privileges, so permission checks apply even
// when the tests run as root: a forked child enters a new user namespace (where it is
// "nobody" with no capabilities over the host's files) and runs `body`; its answer becomes
// the child's exit status. No value when the kernel does not allow user namespaces.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace orvane::testing {

inline std::optional<int> runUnprivileged(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status);
}

// Runs `body` in a forked child that is root inside a fresh user namespace of its own, where
// per-namespace limits (such as /proc/sys/user/max_inotify_watches) may be lowered without
// touching the machine's settings. No value when user namespaces are not allowed.
inline std::optional<int> runAsNamespaceRoot(const std::function<int()>& body) {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  return runUnprivileged([&] {
    auto write = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return false;
      bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return ok;
    };
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return 77;
    }
    return body();
  });
}

// Writes a number into a /proc/sys file (inside a namespace from runAsNamespaceRoot).
inline bool writeProcSys(const char* file, long value) {
  FILE* f = std::fopen(file, "w");
  if (!f) return false;
  bool ok = std::fprintf(f, "%ld\n", value) > 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace orvane::testing
