#pragma once
// What the benchmark programs share: their data's location from the environment, a clear
// stop when the bench kit's data is missing, and baselines run as whole processes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::bench {

// The variable's value, or `fallback` when it is not set.
inline std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The bench kit's 100k workspace and its fixtures (ORVANE_BENCH_WORKSPACE and
// ORVANE_BENCH_FIXTURES name others).
inline std::string workspaceFolder() {
  return fromEnvironment("ORVANE_BENCH_WORKSPACE", "/tmp/notes-bench/ws100k");
}
inline std::string fixtures() {
  return fromEnvironment("ORVANE_BENCH_FIXTURES", "/tmp/notes-bench/fixtures");
}

[[noreturn]] inline void missing(const std::string& what) {
  std::fprintf(stderr, "%s is missing: run the bench kit's make_data.sh first\n", what.c_str());
  std::exit(1);
}

// Runs a program to its end, its output thrown away; answers its exit status.
inline int runProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = -1;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(child, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// A fixture file's contents; empty when it cannot be read.
inline std::string readFixture(const std::string& name) {
  std::ifstream in(fixtures() + "/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Where the keystroke benchmarks type: a few words into a plain paragraph line after the
// middle of the note (after a blank line, on a line that starts with a letter).
inline std::size_t middleOfAParagraph(const std::string& text) {
  std::size_t at = text.find("\n\n", text.size() / 2);
  while (at != std::string::npos) {
    const std::size_t line = at + 2;
    if (line < text.size() && std::isalpha(static_cast<unsigned char>(text[line]))) {
      const std::size_t space = text.find(' ', line + 12);
      const std::size_t end = text.find('\n', line);
      if (space != std::string::npos && space < end) return space;
    }
    at = text.find("\n\n", line);
  }
  return text.size() / 2;
}

}  // namespace orvane::bench
