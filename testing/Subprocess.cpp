/*
 * Starts a program with posix_spawn and follows it through a pipe joined to its standard error.
 * readSome is where bytes leave the pipe and become lines; waitForLine, readFor and wait call it
 * in a loop until their condition or deadline is met. Nothing reads in the background, so the list
 * of lines grows only during those calls. Once wait has collected the exit status, ended_ keeps
 * signal and the destructor from using a process id the system may have given to another process.
 */
#include "testing/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvane::testing {

using Clock = std::chrono::steady_clock;

Subprocess::Subprocess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    const auto name = current.substr(0, current.find('='));
    // Compares names only: given "FOO=1", an inherited "FOO=0" is left out, so the child sees FOO
    // once.
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
      return given.substr(0, given.find('=')) == name;
    });
    if (!replaced) env.emplace_back(current);
  }
  for (const auto& given : environment) {
    if (given.back() != '=') env.push_back(given);
  }
  // These pointers reach into the strings of env and args, so neither vector may change before the
  // spawn.
  std::vector<char*> envp, argv;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = arguments;
  for (auto& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The copy on descriptor 2 survives exec, while both original ends close there. The parent must
  // close its own write end too, or end of file would never arrive.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  err_ = pipe[0];
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (err_ >= 0) ::close(err_);
}

bool Subprocess::readSome(int timeoutMilliseconds) {
  if (err_ < 0) return false;
  pollfd wait{err_, POLLIN, 0};
  // Running out of time still answers true; false means that the stream is over.
  if (::poll(&wait, 1, timeoutMilliseconds) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(err_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(err_);
    err_ = -1;
    // A last line without a line end still counts as a line.
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    return false;
  }
  partial_.append(buffer, static_cast<std::size_t>(n));
  // After "ab\ncd", "ab" becomes a line and "cd" waits in partial_ for the next read.
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

std::size_t Subprocess::countLines(std::string_view text) const {
  return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(),
                                                [&](const std::string& line) { return line.find(text) != line.npos; }));
}

bool Subprocess::waitForLine(std::string_view text, std::chrono::milliseconds timeout, std::size_t skip) {
  const auto deadline = Clock::now() + timeout;
  while (countLines(text) <= skip) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Counts once more, because the read that met the end of the stream may have added the last
    // line.
    if (left <= 0 || !readSome(static_cast<int>(std::min<long long>(left, 200)))) return countLines(text) > skip;
  }
  return true;
}

void Subprocess::readFor(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!readSome(static_cast<int>(std::max<long long>(1, left)))) {
      std::this_thread::sleep_until(deadline);
      return;
    }
  }
}

void Subprocess::signal(int number) const {
  if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

int Subprocess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ended_ = true;
      return -1;
    }
    // Reading while waiting keeps a full pipe from blocking the child before it can exit.
    readSome(50);
  }
  ended_ = true;
  // Collects output left in the pipe. readSome also answers true when nothing came, so the poll
  // below is what ends the loop if a descendant still holds the pipe open.
  while (readSome(0)) {
    if (err_ < 0) break;
    pollfd wait{err_, POLLIN, 0};
    if (::poll(&wait, 1, 0) <= 0) break;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace orvane::testing
