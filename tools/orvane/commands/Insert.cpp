// orvane insert: files into a note, as dropping them into the editor at that place does.

#include <iostream>

#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/NoteEditor.h"

namespace orvane::cli {
namespace {

struct InsertCommand {
  std::string note;
  std::vector<std::string> files;
  std::optional<long long> at;  // signed, so that a negative one is refused rather than wrapped
  bool append = false;
  bool grant = false;
  std::string workspace;
};

// Whether a UTF-16 offset falls between two characters of the text (not inside a pair of
// surrogates); offsets past the end are not.
bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  // Counts the UTF-16 units of whole characters until the offset is reached or passed. For "a😀",
  // offset 2 gives 1 after the "a" and 3 after the emoji, so 3 is compared with 2 and the answer
  // is false; offset 3 gives true. For an empty text 0 is the one offset accepted.
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size() && units < offset;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence, so the text has to be valid UTF-8 for
    // the steps to land on characters. A four-byte sequence is the one kind that takes two UTF-16
    // units.
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += bytes == 4 ? 2 : 1;
    i += bytes;
  }
  return units == offset;
}

int runInsert(const InsertCommand& command, Session& session) {
  // Every path is checked before the note is opened: nothing is stored for a run that fails.
  std::vector<platform::URL> urls;
  // The URLs keep the order of the command line, since the results are matched to them by index
  // further down.
  for (const auto& file : command.files) {
    auto path = existingItem(file);
    if (!path) return session.fail(path.error());
    urls.push_back(platform::URL::fileURL(*path));
  }
  // Just the check is wanted here: openInEditor gets the path as it was typed.
  if (auto note = existingItem(command.note); !note) return session.fail(note.error());
  auto opened = openInEditor(command.note, command.workspace, command.grant);
  if (!opened) return session.fail(opened.error());
  NoteEditor& note = **opened;
  const std::string path = note.document->fileURL()->path();
  const std::string before = note.document->string();
  const std::size_t length = platform::utf16Length(before);
  // Has to come before the cast below, which would turn -1 into a huge offset and report it as
  // lying past the end.
  if (command.at && *command.at < 0) return session.usage("offset " + std::to_string(*command.at) + " is negative");
  const std::size_t at = command.at ? static_cast<std::size_t>(*command.at) : length;
  // An offset equal to the length is accepted and means the end of the note, the same place as
  // without --at.
  if (at > length) {
    return session.usage("offset " + std::to_string(at) + " lies past the end of the note (" + std::to_string(length) +
                         " UTF-16 units)");
  }
  if (!isCharacterBoundary(before, at)) {
    return session.usage("offset " + std::to_string(at) + " falls inside a character (between its UTF-16 surrogates)");
  }

  scribe::MDTextStorage& storage = *note.view->textStorage();
  // The offset counts units of the note's Markdown, while addFiles takes a position in the
  // storage's attributed string, so it is translated first.
  const std::size_t index = storage.attributedStringRangeFromStringRange({at, 0}).location;
  // Empty until the callback has come, which keeps "no answer yet" apart from an answer with an
  // empty list.
  std::optional<std::vector<FileInsertion>> insertions;
  // Appended, the Markdown starts a line of its own rather than run on from the last one.
  const bool ownLine = !command.at && !before.empty() && before.back() != '\n';
  note.editor->addFiles(
      urls, {index, 0}, [&](const std::vector<FileInsertion>& used) { insertions = used; }, ownLine);
  platform::MainExecutor::shared().runUntil([&] { return insertions.has_value(); }, std::chrono::seconds(60));
  if (!insertions) return session.fail(ErrorCode::refused, "the files were not inserted", path);

  Json files = Json::array();
  std::string markdown;
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Relies on addFiles reporting one result for each URL, in the order they were passed.
    const FileInsertion& insertion = (*insertions)[i];
    Json item{{"file", urls[i].path()}, {"markdown", nullptr}};
    if (insertion.markdown) {
      item["markdown"] = *insertion.markdown;
      markdown += (markdown.empty() ? "" : "\n") + *insertion.markdown;
    } else {
      failed.push_back(urls[i].path());
    }
    if (insertion.folderToGrant) item["requestAccessTo"] = insertion.folderToGrant->path();
    files.push_back(std::move(item));
  }
  Json json{{"note", path}, {"at", at}, {"markdown", markdown}, {"files", files}};
  if (note.editor->recordedGrant()) json["granted"] = note.editor->requestedFolder()->path();
  // The answer is given before the save and lists the failed files too, with a null "markdown".
  // The plain text output waits until the save has succeeded.
  session.answer(json);

  if (!markdown.empty()) {
    if (auto failure = saveNote(note)) return session.fail(std::move(*failure));
    if (!session.json) std::cout << markdown << '\n';
  }
  // By now the files that did work are saved in the note, so this failure can follow a partial
  // insert. It names all the failed files and comes before any complaint about a folder without a
  // grant.
  if (!failed.empty()) {
    std::string list;
    for (const auto& file : failed) list += (list.empty() ? "" : ", ") + file;
    return session.fail(ErrorCode::notStored, "nothing inserted for " + list + " (the log says why)", failed.front());
  }
  for (const auto& insertion : *insertions) {
    if (!insertion.folderToGrant) continue;
    std::string why = "inserted, but not stored: " + insertion.folderToGrant->path() + " is not granted (";
    // A recorded problem means a grant was tried and failed; without one the message points to
    // --grant.
    why += note.editor->grantProblem() ? *note.editor->grantProblem() : "--grant records a grant of it";
    return session.fail(ErrorCode::notStored, why + ")", insertion.folderToGrant->path());
  }
  return kExitOK;
}

}  // namespace

void addInsertCommand(CommandLine& cli) {
  // The parser fills these fields after this function has returned, so the handler shares
  // ownership of them.
  auto insert = std::make_shared<InsertCommand>();
  CLI::App* command = cli.add(cli.root(), "insert",
                              "Drop files into the note: each stored by the asset-folder rule (or into the package), "
                              "its Markdown inserted, the note saved; prints what it inserted.",
                              [insert](Session& session) { return runInsert(*insert, session); });
  command->add_option("NOTE", insert->note, "The note or package")->required();
  command->add_option("FILE", insert->files, "The files (a folder is linked, never copied)")->required();
  auto* at = command->add_option("--at", insert->at, "Where, as an offset in the note (UTF-16 code units)")
                 ->type_name("OFFSET");
  command->add_flag("--append", insert->append, "At the end of the note, on a line of its own (the default)")
      ->excludes(at);
  command->add_flag("--grant", insert->grant,
                    "When the note's folder is not granted, remember a grant of it and store the files there");
  command->add_option("--workspace", insert->workspace, "The workspace folder (default: the note's)")->type_name("DIR");
}

}  // namespace orvane::cli
