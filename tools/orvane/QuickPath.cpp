#include "tools/orvane/QuickPath.h"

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
  std::string path = absolutePath(std::string(*note));
  if (!isPlainNoteName(path)) return std::nullopt;
  auto text = platform::readWholeFile(path, kMaxLinkedNoteBytes);
  if (!text) return std::nullopt;
  Session session;
  session.json = json;
  return session.finish(answerHeadings(path, std::move(*text), session));
}

}  // namespace

std::optional<int> runQuickPath(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::vector<std::string_view> args(argv + 2, argv + argc);
  if (std::string_view(argv[1]) == "headings") return headings(args);
  return std::nullopt;
}

}  // namespace orvane::cli
