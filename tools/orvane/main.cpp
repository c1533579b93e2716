// orvane: the notes core from a shell.

#include <clocale>
#include <cstdlib>
#include <memory>

#include "Platform/Log.h"
#include "tools/orvane/CommandLine.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Library log lines are for whoever asks with ORVANE_LOG; by default only warnings and
  // errors show (the command's own failure is its one "orvane: …" line).
  if (!std::getenv("ORVANE_LOG")) {
    orvane::platform::setLogSink(
        std::make_shared<orvane::platform::StderrLogSink>(orvane::platform::LogSelection::parse("*:error")));
  }
  orvane::cli::CommandLine commandLine;
  return commandLine.main(argc, argv);
}
