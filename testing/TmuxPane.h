#pragma once
// A program run in a real terminal, for tests that check what a person would see: a private
// tmux server runs a shell command in one pane of a fixed size, and the pane's cells are read
// back once the command has finished.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

struct TmuxScreen {
  std::vector<std::string> text;  // what the cells show, a line per row (wrapped rows joined)
  std::string escapes;            // the same with the cells' colours and attributes as SGR
  bool finished = false;          // the command ended within the time allowed
};

// Runs `command` (a shell command line) in a WIDTH×HEIGHT pane and reads the pane with its
// history, without the trailing empty lines. Waits at most 30 seconds for the command.
TmuxScreen runInTmuxPane(const std::string& command, int width, int height = 60);

// `text` as one word for the shell.
std::string shellQuoted(std::string_view text);

}  // namespace orvane::testing
