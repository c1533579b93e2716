// orvane: the notes core from a shell. The hot commands run here; every other command is in
// the commands module, loaded with the core only when needed.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Log.h"
#include "tools/orvane/QuickPath.h"

namespace {

// Beside the program in the build tree; under the library folder once installed.
std::string commandsModule() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string folder = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  folder = folder.substr(0, folder.rfind('/') + 1);
  std::string beside = folder + ORVANE_COMMANDS_MODULE;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return folder + ORVANE_COMMANDS_INSTALLED;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // As in the commands module: library log lines only for whoever asks with ORVANE_LOG.
  if (!std::getenv("ORVANE_LOG")) {
    orvane::platform::setLogSink(
        std::make_shared<orvane::platform::StderrLogSink>(orvane::platform::LogSelection::parse("*:error")));
  }
  if (auto status = orvane::cli::runQuickPath(argc, argv)) return *status;

  std::string module = commandsModule();
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "orvane: cannot load its commands — %s\n", ::dlerror());
    return 1;
  }
  using Main = int (*)(int, char**);
  auto commandsMain = reinterpret_cast<Main>(::dlsym(handle, "orvane_commands_main"));
  if (!commandsMain) {
    std::fprintf(stderr, "orvane: cannot load its commands — %s\n", ::dlerror());
    return 1;
  }
  return commandsMain(argc, argv);
}
