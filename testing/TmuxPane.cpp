/*
 * Runs a shell command in a detached tmux session and captures the pane repeatedly until a marker
 * shows that the command has ended. Each tmux call is a shell line handed to output, so
 * shellQuoted must carry the pane's program through that shell as one word. A second capture with
 * escapes follows, and then the server is killed.
 */
#include "testing/TmuxPane.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/TextLines.h"

namespace orvane::testing {
namespace {

constexpr std::string_view kDone = "__TMUX_PANE_DONE__";

std::string output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  // A single quote cannot appear inside single quotes, so the quoting closes, adds an escaped
  // quote and reopens: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TmuxScreen runInTmuxPane(const std::string& command, int width, int height) {
  static std::atomic<int> sessions = 0;
  // A server of its own: no user configuration, nothing shared with other tests.
  std::string tmux =
      "tmux -L orvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions) + " -f /dev/null ";
  // The pane stays open after the command so that it can be read.
  std::string program = command + "; echo " + std::string(kDone) + "; sleep 60";
  output(tmux + "new-session -d -s pane -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
         shellQuoted(program) + " 2>&1");
  TmuxScreen screen;
  std::string plain;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // The capture starts at the beginning of the history, so the marker and earlier output are
    // found even after scrolling.
    plain = output(tmux + "capture-pane -p -J -S - -t pane 2>&1");
    screen.finished = plain.find(kDone) != std::string::npos;
    if (screen.finished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  screen.escapes = output(tmux + "capture-pane -p -J -e -S - -t pane 2>&1");
  output(tmux + "kill-server 2>&1");
  // Without the marker, find gives npos and substr keeps everything that was captured.
  screen.text = lines(plain.substr(0, plain.find(kDone)));
  return screen;
}

}  // namespace orvane::testing
