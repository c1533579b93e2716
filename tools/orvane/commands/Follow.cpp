// orvane follow: what a click at an offset of a note does in the editor, worked out on a copy
// in memory (the note is never written).

#include <iostream>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Notes.h"

namespace orvane::cli {
namespace {

// Works out what a click at an offset of a note does by letting an editor act on the text in
// memory. runFollow maps the offset into the text storage, chooses a case by the attachment or
// link found there, drains the main executor, and then looks at the opened URLs, the text, the
// highlight and the selection. The order matters: the selection to compare with is read before the
// click, the outcome once the executor is idle. An action of "none" ends as a failure.
struct FollowCommand {
  std::string note;
  std::size_t at = 0;
};

// An editable editor without a display, over an in-memory user-defaults store.
class FollowEditor final : public MDEditorCoreViewController {
 public:
  explicit FollowEditor(platform::UserDefaults& defaults) : MDEditorCoreViewController(defaults) {}
  bool makeFirstResponder(EditorTextView&) override { return true; }
};

Json rangeJson(scribe::Utf16Range range) {
  return Json::array({range.location, range.length});
}

// The one stretch where two texts differ, as (UTF-16 range in `before`, text in `after`).
std::pair<scribe::Utf16Range, std::string> difference(std::string_view before, std::string_view after) {
  // Works on bytes: the common prefix and suffix are cut off, and the middle is the change. "- [ ]
  // a" against "- [x] a" shares 3 bytes in front and 3 behind, which gives the range {3, 1} and
  // the text "x".
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  // Never split a character.
  while (prefix > 0 && (static_cast<unsigned char>(before[prefix]) & 0xC0) == 0x80) --prefix;
  std::size_t suffix = 0;
  // The suffix may not reach into the prefix, or bytes would count twice. For "aab" and "aaab" the
  // prefix is 2 and the suffix 1: an insertion of "a" at 2.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && (static_cast<unsigned char>(before[before.size() - suffix]) & 0xC0) == 0x80) --suffix;
  // Byte counts become UTF-16 units only here: "é" is two bytes in UTF-8 but one unit.
  const std::size_t location = platform::utf16Length(before.substr(0, prefix));
  const std::size_t length = platform::utf16Length(before.substr(prefix, before.size() - prefix - suffix));
  return {{location, length}, std::string(after.substr(prefix, after.size() - prefix - suffix))};
}

int runFollow(const FollowCommand& command, Session& session) {
  auto note = readNoteText(command.note);
  if (!note) return session.fail(note.error());
  const std::size_t length = platform::utf16Length(note->text);
  // An offset equal to the length is accepted, so a note of 5 units takes 0 to 5; the storage
  // lookups below therefore check the index first.
  if (command.at > length) {
    return session.usage("offset " + std::to_string(command.at) + " lies past the end of the note (" +
                         std::to_string(length) + " UTF-16 units)");
  }

  platform::UserDefaults defaults("");
  auto editor = std::make_shared<FollowEditor>(defaults);
  auto view = EditorTextView::create({800, 600});
  editor->textView = view;
  editor->setupScribe(*view);
  std::vector<std::string> opened;
  editor->setOpenURLHandler([&](const std::string& url) { opened.push_back(url); });
  if (!editor->editorController().loadString(note->text, *view)) {
    return session.fail(ErrorCode::notANote, note->path + ": too large to read as a note", note->path);
  }
  scribe::MDTextStorage& storage = *view->textStorage();
  // The storage holds attachments where the note has source text, so an offset in the note has to
  // be converted before it can index the storage.
  const std::size_t index = storage.attributedStringRangeFromStringRange({command.at, 0}).location;
  const scribe::Utf16Range selectionBefore = view->selectedRange();
  auto link = index < storage.length() ? storage.attributeAtIndex(scribe::attribute::kLink, index) : std::nullopt;
  const std::string url = link && std::holds_alternative<std::string>(*link) ? std::get<std::string>(*link) : "";

  Json json{{"note", note->path}, {"at", command.at}};
  std::string action = "none";
  auto attachment = index < storage.length() ? storage.attachmentAtIndex(index) : nullptr;
  // These attachments win over a link at the same index. When didInteract declines, the action
  // stays "none" unless the checks below find a change.
  if (attachment && (attachment->isTask() || attachment->isMath() || attachment->isMermaid())) {
    if (editor->didInteract(*attachment, index)) action = attachment->isTask() ? "toggleTask" : "select";
  } else if (attachment && (attachment->isList() || attachment->isHeader())) {
    action = "fold";
  } else if (!url.empty()) {
    json["link"] = url;
    // On true the URL is to be opened as it is. On false the action is left open, and the checks
    // below derive it from what the editor did to the text or the selection.
    if (editor->textViewShouldOpen(*view, url, index)) {
      action = "open";
      json["url"] = url;
    }
  } else if (auto ast = fennel::AST::fromMarkdown(note->text)) {
    // Wiki links carry no URL: the application resolves them (orvane resolve does the same).
    if (auto wikiLink = ast->annotatedText().wikiLinkAtIndex(command.at)) {
      action = "open";
      // The lookup took command.at, not index, because the tree was parsed from the note's own
      // text; the range is in the note's offsets too.
      json["wikiLink"] = {
          {"target", wikiLink->target}, {"heading", wikiLink->anchor}, {"range", rangeJson(wikiLink->range)}};
    }
  }
  // Work queued by the click has to run before the results are read, or its effects would be
  // missed.
  platform::MainExecutor::shared().runUntilIdle();

  const std::string after = storage.stringByExpandingTextAttachments();
  if (!opened.empty()) {
    action = "open";
    json["url"] = opened.front();
  } else if (after != note->text) {
    // Only an action still undecided becomes "create"; a toggled task keeps "toggleTask" and
    // reports its edit as well.
    if (action == "none") action = "create";
    auto [range, text] = difference(note->text, after);
    json["edit"] = {{"range", rangeJson(range)}, {"text", text}};
  } else if (view->lastHighlightedRange() || view->selectedRange() != selectionBefore) {
    if (action == "none") action = "jump";
  }
  if (auto highlighted = view->lastHighlightedRange()) {
    const auto target = storage.stringRangeFromAttributedStringRange(*highlighted);
    json["target"] = {{"range", rangeJson(target)},
                      {"text", storage.stringByExpandingTextAttachmentsInRange(*highlighted)}};
  }
  if (action != "open" && action != "fold" && action != "none") {
    json["selection"] = rangeJson(storage.stringRangeFromAttributedStringRange(view->selectedRange()));
  }
  json["action"] = action;
  if (!session.json) {
    std::cout << action;
    if (json.contains("url")) std::cout << ' ' << json["url"].get<std::string>();
    if (json.contains("wikiLink")) std::cout << " [[" << json["wikiLink"]["target"].get<std::string>() << "]]";
    if (json.contains("target")) std::cout << ' ' << json["target"]["text"].dump();
    if (json.contains("edit")) std::cout << " inserts " << json["edit"]["text"].dump();
    std::cout << '\n';
  }
  session.answer(std::move(json));
  if (action == "none") return session.fail(ErrorCode::noMatch, "nothing to follow there", note->path);
  return kExitOK;
}

}  // namespace

void addFollowCommand(CommandLine& cli) {
  auto follow = std::make_shared<FollowCommand>();
  CLI::App* command = cli.add(cli.root(), "follow",
                              "What clicking at an offset does: the URL it opens, where it jumps, or the "
                              "definition it would add (the note is not changed; exit 1 when nothing is there).",
                              [follow](Session& session) { return runFollow(*follow, session); });
  command->add_option("NOTE", follow->note, "A note or package")->required();
  command->add_option("--at", follow->at, "The offset in the note (UTF-16 code units)")
      ->required()
      ->type_name("OFFSET");
}

}  // namespace orvane::cli
