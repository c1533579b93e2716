#pragma once
// Runs a piece of a test as a user without privileges, so permission checks apply even
// when the tests run as root: a forked child enters a new user namespace (where it is
// "nobody" with no capabilities over the host's files) and runs `body`; its answer becomes
// the child's exit status. No value when the kernel does not allow user namespaces.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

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

}  // namespace orvane::testing
