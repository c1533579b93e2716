// Prints a note the way `orvane show` does, for trying the terminal renderer by hand, for the
// terminal test and for the benchmarks:
//   scribe_show NOTE [--width N] [--appearance light|dark] [--source] [--color=auto|always|never] [--ascii]
// The theme is the data folder's "nimbo" (light) or "dark". Without --appearance the
// terminal's background decides when $COLORFGBG tells it, else the desktop's colour scheme.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Appearance.h"
#include "Platform/DataFolder.h"
#include "Scribe/TerminalShow.h"
#include "ThemeKit/Theme.h"

namespace {

using namespace scribe;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The whole file in one read into a string of its size.
bool readFile(const std::string& path, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = std::fread(out.data(), 1, out.size(), file);
  out.resize(got);
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) out.append(buffer, n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool darkByDefault() {
  if (auto dark = terminalBackgroundIsDark(env("COLORFGBG"))) return *dark;
  return orvane::platform::desktopColorScheme() == orvane::platform::ColorScheme::preferDark;
}

// The shipped theme of the appearance; the built-in fallbacks when it cannot be read.
StyleSheet sheetFor(bool dark) {
  const char* name = dark ? "dark" : "nimbo";
  auto path = orvane::platform::DataFolder::main().resource(name, "theme");
  if (!path) {
    std::fprintf(stderr, "scribe_show: no theme \"%s\" in the data folder; using the built-in style\n", name);
    return StyleSheet{};
  }
  auto theme = themekit::Theme::fromFile(*path);
  if (!theme) {
    std::fprintf(stderr, "scribe_show: cannot read %s — %s; using the built-in style\n", path->c_str(),
                 theme.error().describe().c_str());
    return StyleSheet{};
  }
  return StyleSheet::fromTheme(**theme);
}

int usage() {
  std::fprintf(stderr,
               "usage: scribe_show NOTE [--width N] [--appearance light|dark] [--source] "
               "[--color=auto|always|never] [--ascii]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::optional<int> width;
  std::optional<bool> dark;
  ShowOptions options;
  ColorChoice choice = ColorChoice::automatic;
  std::optional<bool> utf8;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--width" && i + 1 < argc) {
      width = std::atoi(argv[++i]);
    } else if (arg == "--appearance" && i + 1 < argc) {
      std::string_view value = argv[++i];
      if (value != "light" && value != "dark") return usage();
      dark = value == "dark";
    } else if (arg == "--source") {
      options.source = true;
    } else if (arg == "--color=always") {
      choice = ColorChoice::always;
    } else if (arg == "--color=never") {
      choice = ColorChoice::never;
    } else if (arg == "--color=auto") {
      choice = ColorChoice::automatic;
    } else if (arg == "--ascii") {
      utf8 = false;
    } else if (!arg.starts_with("-") && path.empty()) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();
  std::string content;
  if (!readFile(path, content)) {
    std::fprintf(stderr, "scribe_show: cannot read %s\n", path.c_str());
    return 1;
  }

  bool tty = isatty(STDOUT_FILENO) == 1;
  options.terminal.color = chooseColorMode(choice, {tty, env("NO_COLOR"), env("COLORTERM"), env("TERM")});
  options.terminal.utf8 = utf8.value_or(localeIsUtf8(env("LC_ALL"), env("LC_CTYPE"), env("LANG")));
  winsize size{};
  if (!width && tty && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
  if (!width) width = env("COLUMNS") ? std::atoi(env("COLUMNS")->c_str()) : 80;
  options.terminal.width = *width;

  // Without colour the theme changes nothing: it is not read.
  StyleSheet sheet =
      options.terminal.color == ColorMode::none ? StyleSheet{} : sheetFor(dark ? *dark : darkByDefault());
  auto shown = showMarkdown(std::move(content), sheet, options);
  if (!shown) {
    std::fprintf(stderr, "scribe_show: %s is too large\n", path.c_str());
    return 1;
  }
  std::fwrite(shown->data(), 1, shown->size(), stdout);
  return 0;
}
