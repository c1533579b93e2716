#include "tools/orvane/QuickPath.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/links/NoteText.h"
#include "Platform/AtomicWrite.h"
#include "Platform/PathOps.h"
#include "tools/orvane/Headings.h"
#include "tools/orvane/Output.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/ShowText.h"

namespace orvane::cli {
namespace {

// A plain note by an ASCII extension; anything else (a package, a non-ASCII extension that
// lower-cases differently under full Unicode rules) is left to the full command line.
bool isPlainNoteName(const std::string& path) {
  std::string extension = platform::path::extension(path);
  if (extension.empty()) return false;
  for (char& c : extension) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto& table = DocumentKinds::plainTextDocumentExtensions();
  return std::find(table.begin(), table.end(), extension) != table.end();
}

struct PlainNote {
  std::string path;
  std::string text;
};

// The note named by `argument` when it is a plain note that can be read.
std::optional<PlainNote> readPlainNote(std::string_view argument) {
  std::string path = absolutePath(std::string(argument));
  if (!isPlainNoteName(path)) return std::nullopt;
  auto text = platform::readWholeFile(path, kMaxLinkedNoteBytes);
  if (!text) return std::nullopt;
  return PlainNote{std::move(path), std::move(*text)};
}

// `orvane headings NOTE [--json]` of a plain note that can be read.
std::optional<int> headings(const std::vector<std::string_view>& args) {
  bool json = false;
  std::optional<std::string_view> note;
  for (std::string_view arg : args) {
    if (arg == "--json" && !json) {
      json = true;
    } else if (!note && !arg.empty() && !arg.starts_with('-')) {
      note = arg;
    } else {
      return std::nullopt;
    }
  }
  if (!note) return std::nullopt;
  auto plain = readPlainNote(*note);
  if (!plain) return std::nullopt;
  Session session;
  session.json = json;
  return session.finish(answerHeadings(plain->path, std::move(plain->text), session));
}

// "--name VALUE" or "--name=VALUE" at args[i], into `slot` (i then points at the value); a
// second one is left to the full command line.
bool takeOption(const std::vector<std::string_view>& args, std::size_t& i, std::string_view name,
                std::optional<std::string_view>& slot) {
  std::string_view arg = args[i];
  if (slot || !arg.starts_with(name)) return false;
  std::string_view rest = arg.substr(name.size());
  if (rest.empty()) {
    if (i + 1 >= args.size()) return false;
    slot = args[++i];
    return true;
  }
  if (rest.front() != '=') return false;
  slot = rest.substr(1);
  return true;
}

// A width the full command line takes as written: digits without a leading zero, in range.
std::optional<int> widthOf(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
  int width = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    width = width * 10 + (c - '0');
  }
  if (width > scribe::kMaxTerminalWidth) return std::nullopt;
  return width;
}

// `orvane show NOTE [--width N] [--appearance A] [--source] [--color C] [--json]` of a plain
// note shown without colour: with colour a theme is read, which the full command line does.
std::optional<int> show(const std::vector<std::string_view>& args) {
  bool json = false, source = false;
  std::optional<std::string_view> note, width, appearance, color;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--json" && !json) {
      json = true;
    } else if (arg == "--source" && !source) {
      source = true;
    } else if (takeOption(args, i, "--width", width) || takeOption(args, i, "--appearance", appearance) ||
               takeOption(args, i, "--color", color)) {
    } else if (!note && !arg.empty() && !arg.starts_with('-')) {
      note = arg;
    } else {
      return std::nullopt;
    }
  }
  std::optional<int> columns;
  if (width && !(columns = widthOf(*width))) return std::nullopt;
  if (appearance && *appearance != "light" && *appearance != "dark") return std::nullopt;
  if (color && *color != "auto" && *color != "always" && *color != "never") return std::nullopt;
  if (!note) return std::nullopt;

  auto environment = scribe::ShowEnvironment::current(STDOUT_FILENO);
  // A JSON document is no terminal: its text is coloured only when asked.
  if (json) environment.isTerminal = false;
  auto choice = color == "always"  ? scribe::ColorChoice::always
                : color == "never" ? scribe::ColorChoice::never
                                   : scribe::ColorChoice::automatic;
  scribe::ShowOptions options{scribe::terminalOptionsFor(choice, columns, environment), source};
  if (options.terminal.color != scribe::ColorMode::none) return std::nullopt;

  auto plain = readPlainNote(*note);
  if (!plain) return std::nullopt;
  Session session;
  session.json = json;
  int status = answerShow(plain->path, std::move(plain->text), scribe::StyleSheet{}, options, std::nullopt,
                          std::nullopt, session);
  // A note the renderer refuses is worded by the full command line, and nothing was printed.
  if (status != kExitOK) return std::nullopt;
  return session.finish(status);
}

}  // namespace

std::optional<int> runQuickPath(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::vector<std::string_view> args(argv + 2, argv + argc);
  std::string_view command = argv[1];
  if (command == "headings") return headings(args);
  if (command == "show") return show(args);
  return std::nullopt;
}

}  // namespace orvane::cli
