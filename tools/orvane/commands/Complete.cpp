// orvane complete: the wiki-link completion the editor offers at a caret, for editor plugins.

#include <iostream>
#include <optional>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/Text.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {
namespace {

// Finds a caret in a note, asks the editor's completion provider what it offers there, and reports
// the proposal and its items. The options fill one shared object at parse time; runComplete then
// reads the note, settles the caret, opens the workspace and hands the annotated text to the
// provider. Carets and ranges are in UTF-16 units while the note is held as UTF-8 bytes, so
// offsetOf and the length check convert between them. A caret with nothing to complete is still a
// success, answered with a null proposal and an empty list.
struct CompleteCommand {
  std::string note;
  // Optional, so that offset 0, the start of the note, differs from an option not given.
  std::optional<std::size_t> at;
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;
  // Empty stands for the folder that holds the note.
  std::string workspace;
};

// Note names are written relative to the workspace's root, as in the editor.
struct RootFolder : WikiLinkAutoCompleteItemsProviderDelegate {
  explicit RootFolder(CanonicalFileURL root) : root(std::move(root)) {}
  std::optional<CanonicalFileURL> wikiLinkAutoCompleteBaseFolderURL() override { return root; }
  CanonicalFileURL root;
};

// The UTF-16 offset of a 1-based line and column (in UTF-16 units); lines end at LF, CRLF or
// CR. None when the line does not exist or the column lies past its end.
std::optional<std::size_t> offsetOf(const std::string& text, std::size_t line, std::size_t column) {
  if (line < 1 || column < 1) return std::nullopt;
  std::size_t begin = 0;
  // Steps over line - 1 line ends; running out of them first means that the line does not exist.
  for (std::size_t current = 1; current < line; ++current) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) return std::nullopt;
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  // A text that ends in a line break has an empty last line, where column 1 is valid: `begin` then
  // equals the text's size.
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = text.size();
  const std::size_t lineLength = platform::utf16Length(std::string_view(text).substr(begin, end - begin));
  // Equality is allowed, as it is the caret just after the line's last character.
  if (column - 1 > lineLength) return std::nullopt;
  return platform::utf16Length(std::string_view(text).substr(0, begin)) + column - 1;
}

Json rangeJson(platform::Utf16Range range) {
  return Json::array({range.location, range.length});
}

Json rangesJson(const std::vector<platform::Utf16Range>& ranges) {
  Json list = Json::array();
  for (const auto& range : ranges) list.push_back(rangeJson(range));
  return list;
}

Json itemJson(const scribe::AutoCompleteItem& item) {
  Json json{{"insertionText", item.insertionText}, {"title", item.title}};
  // The subtitle key is present even without a value, as null, whereas the image, alias and
  // heading keys below are left out when they do not apply.
  json["subtitle"] = item.subtitle ? Json(*item.subtitle) : Json(nullptr);
  if (item.image) json["image"] = item.image->symbolName;
  if (item.imageName) json["imageName"] = *item.imageName;
  if (item.aliasInsertionText) {
    json["aliasInsertionText"] = *item.aliasInsertionText;
    // The caret location is written only beside the text it belongs to.
    json["aliasCaretLocation"] = item.aliasCaretLocation.location;
  }
  if (item.headingInsertionText) {
    json["headingInsertionText"] = *item.headingInsertionText;
    json["headingCaretLocation"] = item.headingCaretLocation.location;
  }
  json["titleHighlightRanges"] = rangesJson(item.titleHighlightRanges);
  json["subtitleHighlightRanges"] = rangesJson(item.subtitleHighlightRanges);
  return json;
}

int runComplete(const CompleteCommand& command, Session& session) {
  // The parser's rules already refuse --at mixed with --line or --column, and either of those two
  // alone, so this catches the call with none of them.
  if (!command.at && !command.line) return session.usage("complete needs --at OFFSET or --line L --column C");
  auto note = readNoteText(command.note);
  if (!note) return session.fail(note.error());
  auto folder = existingFolder(command.workspace.empty() ? parentOf(note->path) : command.workspace);
  if (!folder) return session.fail(folder.error());

  const std::size_t length = platform::utf16Length(note->text);
  std::optional<std::size_t> caret = command.at;
  if (command.line) caret = offsetOf(note->text, *command.line, command.column.value_or(1));
  if (!caret) return session.usage("the note has no such line and column");
  // An offset equal to the length is the caret at the very end of the note and is accepted.
  if (*caret > length) {
    return session.usage("offset " + std::to_string(*caret) + " lies past the end of the note (" +
                         std::to_string(length) + " UTF-16 units)");
  }
  auto ast = fennel::AST::fromMarkdown(note->text);
  if (!ast) return session.fail(ErrorCode::notANote, note->path + ": too large to read as a note", note->path);
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());

  auto provider = WikiLinkAutoCompleteItemsProvider::make(*workspace);
  auto root = std::make_shared<RootFolder>((*workspace)->rootURL());
  provider->setDelegate(root);
  Json json{{"note", note->path}, {"workspace", (*workspace)->rootURL().path()}, {"at", *caret}};
  // The caret is passed as an empty selection: its offset and a length of 0.
  auto proposal = provider->completionProposal(ast->annotatedText(), {*caret, 0});
  Json items = Json::array();
  if (proposal) {
    json["proposal"] = {{"typedText", proposal->typedText}, {"completionRange", rangeJson(proposal->completionRange)}};
    if (auto made = provider->completionItems(proposal->typedText, proposal)) {
      for (const auto& item : *made) {
        items.push_back(itemJson(item));
        // Items are printed as tab-separated fields as they are met, and the third field appears
        // only when there is a subtitle.
        if (!session.json) {
          std::cout << item.insertionText << '\t' << item.title << (item.subtitle ? "\t" + *item.subtitle : "") << '\n';
        }
      }
    }
  } else {
    // Null tells a caret with nothing to complete from a proposal that found no items.
    json["proposal"] = nullptr;
  }
  json["items"] = std::move(items);
  session.answer(std::move(json));
  return kExitOK;
}

}  // namespace

void addCompleteCommand(CommandLine& cli) {
  // The options write into this object's fields during parsing, after this function has returned,
  // so the callback holds a share of it to keep it alive.
  auto complete = std::make_shared<CompleteCommand>();
  CLI::App* command = cli.add(cli.root(), "complete",
                              "The wiki-link completion at a caret: what was typed, the range an item replaces, "
                              "and the items, best first (offsets in UTF-16 code units).",
                              [complete](Session& session) { return runComplete(*complete, session); });
  command->add_option("NOTE", complete->note, "A note or package")->required();
  auto* at = command->add_option("--at", complete->at, "The caret's offset in the note")->type_name("OFFSET");
  auto* line = command->add_option("--line", complete->line, "The caret's line (from 1)")->type_name("L");
  auto* column = command->add_option("--column", complete->column, "The caret's column (from 1)")->type_name("C");
  // Together these rules leave --at alone, --line with --column, or no position at all.
  at->excludes(line)->excludes(column);
  line->needs(column);
  column->needs(line);
  command->add_option("--workspace", complete->workspace, "The notes offered (default: the note's folder)")
      ->type_name("DIR");
}

}  // namespace orvane::cli
