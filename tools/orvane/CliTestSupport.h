#pragma once
// Running the built `orvane` from a test as a user runs it: through the shell, with --json, its
// one JSON document parsed (discarded when it is not JSON).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace orvane::testing {

struct CliResult {
  int status;
  nlohmann::json json;
};

inline std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Runs a shell command line; `json` is its stdout parsed.
inline CliResult shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, nlohmann::json::parse(out, nullptr, false)};
}

// `orvane ARGUMENTS --json`, stderr dropped.
inline CliResult runJson(const std::string& arguments) {
  return shell(std::string(ORVANE_CLI_PATH) + " " + arguments + " --json 2>/dev/null");
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace orvane::testing
