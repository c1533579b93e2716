/*
 * Starts Xvfb and learns its display number through a pipe, then hands back an object that owns
 * the process. The number is read until its line end, and its absence counts as a failed start.
 * Moving the object passes on the duty to stop the server, which the destructor does by signalling
 * the process and waiting for it.
 */
#include "testing/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvane::testing {

std::optional<XvfbDisplay> XvfbDisplay::start(std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<XvfbDisplay> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return fail("Xvfb is not installed (scripts/install-deps installs it)");
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return fail("no pipe");
  // Xvfb writes the display number it chose to this descriptor once it accepts clients.
  const std::string fd = std::to_string(pipe[1]);
  std::vector<std::string> arguments{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1100x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], pipe[1]);  // clears close-on-exec in the child
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/usr/bin/Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    return fail("Xvfb could not be started");
  }
  std::string number;
  pollfd wait{pipe[0], POLLIN, 0};
  // The ten seconds apply to each byte, not to the whole number. If Xvfb exits early, the read
  // meets end of file, since the parent has closed its write end.
  while (::poll(&wait, 1, 10000) > 0) {
    char c;
    if (::read(pipe[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(pipe[0]);
  // Built before the check so that, when no number came, its destructor still stops and reaps the
  // process.
  XvfbDisplay server(pid, ":" + number);
  if (number.empty()) return fail("Xvfb did not start");
  return server;
}

XvfbDisplay::~XvfbDisplay() {
  // A moved-from object holds -1 and must leave the process to its new owner.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace orvane::testing
