// The whole command line, loaded by `orvane` for every command its quick path does not take.

#include <cstdlib>
#include <memory>

#include "Platform/Log.h"
#include "tools/orvane/CommandLine.h"

extern "C" __attribute__((visibility("default"))) int orvane_commands_main(int argc, char** argv) {
  // Library log lines are for whoever asks with ORVANE_LOG; by default only warnings and
  // errors show (the command's own failure is its one "orvane: …" line).
  if (!std::getenv("ORVANE_LOG")) {
    orvane::platform::setLogSink(
        std::make_shared<orvane::platform::StderrLogSink>(orvane::platform::LogSelection::parse("*:error")));
  }
  orvane::cli::CommandLine commandLine;
  return commandLine.main(argc, argv);
}
