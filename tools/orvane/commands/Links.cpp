// orvane resolve, find, links and headings: wiki links, quick open and a note's headings.

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/links/AnchorCheck.h"
#include "OrvaneCore/links/LinkReport.h"
#include "OrvaneCore/links/QuickOpen.h"
#include "OrvaneCore/settings/Settings.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Xdg.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Headings.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/Spool.h"

namespace orvane::cli {
namespace {

// The options of orvane resolve. An empty workspace means that runResolve derives the folder from
// the note given with --from.
struct ResolveCommand {
  std::string link;
  std::string from;
  std::string workspace;
};

// A wiki link as a user copies it out of a note: "Target", "Target#Heading", "Target|Alias",
// "Target#Heading|Alias", any of them in [[…]] (or ![[…]]), or "#Heading" alone. Read by the
// same parser as the notes, so the parts are what a note's link would have.
struct LinkText {
  std::string target;   // empty: the note the link is in
  std::string heading;  // empty: none
};
// The link in its brackets, as a note would show it.
std::string asWritten(std::string_view text) {
  // Looks at the opening alone: "Target" becomes "[[Target]]", while "![[Target]]" stays as it is.
  std::string link(text);
  return link.starts_with("[[") || link.starts_with("![[") ? link : "[[" + link + "]]";
}

// Brings the text into the form [[…]], parses it as a small Markdown document and reads the first
// wiki link found. "Note#Intro|see" gives the target "Note" and the heading "Intro"; the alias is
// dropped, as it plays no part in resolving. The result is empty when the parser finds no wiki
// link or the link has neither target nor heading.
std::optional<LinkText> parseLinkText(std::string_view text) {
  std::string markdown(text);
  // The embed mark goes first, or the next line would not see the opening brackets and would wrap
  // the link a second time.
  if (markdown.starts_with("![[")) markdown.erase(0, 1);
  if (!(markdown.starts_with("[[") && markdown.ends_with("]]"))) markdown = "[[" + markdown + "]]";
  auto ast = fennel::AST::fromMarkdown(markdown);
  if (!ast) return std::nullopt;
  auto nodes = ast->nodes();
  for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != fennel::NodeKind::wikiLink) continue;
    const auto& details = ast->details(i);
    // Copied into strings of their own, because the parsed document ends with this function.
    LinkText link{std::string(ast->source(details.destination)), std::string(ast->source(details.anchor))};
    if (link.target.empty() && link.heading.empty()) return std::nullopt;
    return link;
  }
  return std::nullopt;
}

// The target of a link that names no note: another file of the workspace ("diagram.svg"),
// looked up as the link report looks such names up.
std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveAmongOtherFiles(Workspace& workspace,
                                                                            const std::string& target,
                                                                            const CanonicalFileURL& note) {
  // The index is built anew on each call, which is why runResolve turns to it after the search
  // among notes has failed.
  OpenableFileIndex otherFiles = OpenableFileIndex::buildOfOtherFiles(workspace.entries());
  return resolveWikiLink(otherFiles, workspace.rootURL(), target, note);
}

// These words appear in the JSON output as "anchorKind" and "kind" as well as in messages, so
// changing them changes what scripts read.
std::string_view rawValue(AnchorKind kind) {
  return kind == AnchorKind::block ? "block" : "heading";
}

// What the anchor names in the note at `path` (any format); the failure says why the note
// could not be read.
std::expected<AnchorCheck, Failure> checkAnchorIn(const std::string& path, const std::string& anchor) {
  auto note = readNoteText(path);
  if (!note) return std::unexpected(note.error());
  // The text is moved into the parser, so note->text must not be used after this line.
  auto ast = fennel::AST::fromMarkdown(std::move(note->text));
  if (!ast) return std::unexpected(Failure{ErrorCode::notANote, path + ": too large to read as a note", path});
  return checkAnchor(*ast, anchor);
}

// Settles the note and the folder first, then the target, then the anchor. The answer is given
// before either noMatch failure, so the caller still learns the target when just its heading is
// missing. Bad arguments and unreadable folders fail earlier, without an answer.
int runResolve(const ResolveCommand& command, Session& session) {
  auto from = existingItem(command.from);
  if (!from) return session.fail(from.error());
  auto note = CanonicalFileURL::fromURL(platform::URL::fileURL(*from));
  if (!note) return session.fail(ErrorCode::notFound, "not a usable path: " + *from, *from);
  auto link = parseLinkText(command.link);
  if (!link) return session.usage("not a wiki link: " + command.link);
  auto folder = existingFolder(command.workspace.empty() ? resolutionFolder(*note) : command.workspace);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());

  // The target starts as null and stays so in the answer for a link that matches nothing.
  Json json{{"link", command.link},
            {"from", note->path()},
            {"workspace", (*workspace)->rootURL().path()},
            {"target", nullptr}};
  if (!link->heading.empty()) json["heading"] = link->heading;
  std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolution;
  // The default serves a link such as "#Heading", which has no target and so means the note it
  // stands in. Such a link gets no "alternatives" and no "why" in the JSON.
  std::string target = note->path();
  bool targetIsNote = true;
  if (!link->target.empty()) {
    // Notes are tried before other files, so a note wins when both would match the target.
    resolution = (*workspace)->resolveWikiLink(link->target, *note);
    if (!resolution) {
      resolution = resolveAmongOtherFiles(**workspace, link->target, *note);
      targetIsNote = false;
    }
    if (!resolution) {
      session.answer(std::move(json));
      // The hint about --workspace is added when the folder was derived, as the user may not know
      // which one was searched.
      return session.fail(ErrorCode::noMatch,
                          "nothing matches [[" + link->target + "]] in " + (*workspace)->rootURL().path() +
                              (command.workspace.empty() ? " (--workspace DIR looks elsewhere)" : ""),
                          note->path());
    }
    target = resolution->target->canonicalFileURL().path();
    Json alternatives = Json::array();
    for (const auto& e : resolution->alternatives) alternatives.push_back(e->canonicalFileURL().path());
    json["alternatives"] = alternatives;
    json["why"] = std::string(describe(resolution->reason));
  }
  json["target"] = target;
  // The anchor of a link to a note is checked there; other files have no headings to check.
  std::optional<std::expected<AnchorCheck, Failure>> anchor;
  // The optional has three cases: unset when there is no heading or the target is not a note, set
  // to a failure when the target could not be read, and set to a check result. "headingFound" is
  // null unless there is a result, so false means that the note was read and the anchor is not in
  // it.
  if (!link->heading.empty()) {
    // A leading '^' marks a block: "^abc" is reported as a block and "Intro" as a heading. This is
    // set even for targets whose anchor is not checked.
    json["anchorKind"] = rawValue(link->heading.starts_with('^') ? AnchorKind::block : AnchorKind::heading);
    if (targetIsNote) anchor = checkAnchorIn(target, link->heading);
    json["headingFound"] = anchor && *anchor ? Json((*anchor)->found) : Json(nullptr);
  }
  session.answer(std::move(json));
  if (!session.json) {
    std::cout << target;
    if (resolution) std::cout << "  (" << describe(resolution->reason) << ")";
    std::cout << '\n';
    if (resolution) {
      for (const auto& e : resolution->alternatives) std::cout << "  also " << e->canonicalFileURL().path() << '\n';
    }
    // The first test asks whether a check was made, the second whether it gave a result. The
    // branch after it handles a target that could not be read.
    if (anchor && *anchor) {
      std::cout << "  " << rawValue((*anchor)->kind) << ((*anchor)->found ? " found: " : " missing: ") << link->heading
                << '\n';
    } else if (anchor) {
      std::cout << "  " << link->heading << " not checked: " << anchor->error().message << '\n';
    }
  }
  // A definite "not found" fails the run. An anchor that could not be checked is just reported and
  // leaves the exit code alone.
  if (anchor && *anchor && !(*anchor)->found) {
    return session.fail(ErrorCode::noMatch,
                        asWritten(command.link) + ": no " + std::string(rawValue((*anchor)->kind)) + " \"" +
                            link->heading + "\" in " + target,
                        target);
  }
  return kExitOK;
}

// The title with each matched range in brackets; ranges count UTF-16 units of the title.
std::string bracketed(const std::string& title, const std::vector<platform::Utf16Range>& ranges) {
  std::string shown;
  // `unit` is the UTF-16 position of the next character and `range` the first range not yet
  // passed. `range` moves forward alone, so the ranges must be sorted and must not overlap.
  std::size_t unit = 0, range = 0;
  for (std::size_t i = 0; i < title.size();) {
    std::size_t next = i + 1;
    while (next < title.size() && (static_cast<unsigned char>(title[next]) & 0xC0) == 0x80) ++next;
    while (range < ranges.size() && ranges[range].end() <= unit) ++range;
    // With the title "Notes" and one range at 0 of length 2, the bracket opens before "N" at unit
    // 0 and closes after "o", when unit has become 2: "[No]tes".
    bool inside = range < ranges.size() && unit >= ranges[range].location;
    if (inside && unit == ranges[range].location) shown += '[';
    // Whole UTF-8 characters are copied, so a bracket cannot split one. An emoji moves `unit` on
    // by 2, which keeps it in step with the ranges.
    std::string_view character(title.data() + i, next - i);
    shown += character;
    unit += platform::utf16Length(character);
    if (inside && unit == ranges[range].end()) shown += ']';
    i = next;
  }
  return shown;
}

struct FindCommand {
  std::string query;
  std::string workspace = ".";
  // The default is larger than any result list can be, so nothing is cut unless --limit is given.
  std::size_t limit = SIZE_MAX;
  bool paths = false;
  bool nul = false;
};

// Searches the folder once and handles each result twice over: as an element of the JSON list and,
// outside JSON mode, as a line written at once to stdout.
int runFind(const FindCommand& command, Session& session) {
  auto folder = existingFolder(command.workspace);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  QuickOpenCandidates candidates(**workspace);
  auto results = candidates.results(command.query);
  // No list at all means that the search was cancelled; a search without matches gives an empty
  // list, which is handled at the end.
  if (!results) return session.fail(ErrorCode::refused, "cancelled");
  if (results->size() > command.limit)
    results->erase(results->begin() + static_cast<long>(command.limit), results->end());
  const CanonicalFileURL& root = (*workspace)->rootURL();
  Json list = Json::array();
  for (const auto& r : *results) {
    Json ranges = Json::array();
    for (const auto& range : r.matchedRanges) ranges.push_back({range.location, range.length});
    // Empty when the result has no folder path to show; that becomes null in JSON and leaves out
    // the parentheses in text.
    auto folderPath = r.folderPath(root);
    list.push_back({{"title", r.title},
                    {"path", r.url.path()},
                    {"folder", folderPath ? Json(*folderPath) : Json(nullptr)},
                    {"kind", rawValue(r.documentKind)},
                    {"matchedRanges", ranges}});
    if (session.json) continue;
    // Either flag reduces the output to paths, so -0 works without --paths, and with both the NUL
    // ending wins. NUL cannot occur in a path, so names with line breaks stay whole.
    if (command.paths || command.nul) {
      std::cout << r.url.path() << (command.nul ? '\0' : '\n');
    } else {
      std::cout << bracketed(r.title, r.matchedRanges) << (folderPath ? "  (" + *folderPath + ")" : std::string())
                << '\n';
    }
  }
  // Given before the failure below, so a search without matches still answers with an empty
  // "results" list.
  session.answer(Json{{"query", command.query}, {"results", list}});
  // As grep does: nothing found is a failure scripts can test for.
  if (results->empty()) return session.fail(ErrorCode::noMatch, "nothing matches '" + command.query + "'");
  return kExitOK;
}

struct LinksCommand {
  std::string folder;
  bool check = false;
};

// The report's sections, each written aside as its findings arrive (as text or as the items of
// its JSON array), so that the whole report is never held: the summary that comes first needs
// every count.
class LinksOutput final : public LinkReportSink {
 public:
  // The mode is fixed here because the sections store finished output: lines of text or elements
  // of a JSON array, which could not be converted afterwards.
  explicit LinksOutput(bool json) : json_(json) {}

  // An error means that the note could not be read; without one it is a zipped package. In JSON
  // both kinds go into "skipped", and the unreadable ones are listed again in "unreadable" with
  // their error.
  void skipped(const CanonicalFileURL& note, std::optional<std::error_code> error) override {
    // Counted ahead of the test of the mode, as the text summary needs the number and JSON uses it
    // to recognise the first element. The other findings follow the same pattern.
    ++skipped_;
    if (!json_) {
      skippedSection_.write(error ? "unreadable " + note.path() + " — " + error->message() + '\n'
                                  : "not read   " + note.path() + "  (a zipped package)\n");
      return;
    }
    item(skippedSection_, skipped_ == 1, Json(note.path()));
    // The counter is raised and tested in one step, and just for notes with an error, because the
    // first element of this section need not belong to the first skipped note.
    if (error) item(unreadableSection_, ++unreadable_ == 1, Json{{"note", note.path()}, {"error", error->message()}});
  }
  void dead(const WikiLinkOccurrence& link) override {
    ++dead_;
    if (json_) return item(deadSection_, dead_ == 1, occurrence(link));
    // The labels in the text report are padded to 11 columns, so that the paths line up across the
    // sections.
    deadSection_.write(fmt::format("dead       {}:{}  {}\n", link.note.path(), link.line, link.written));
  }
  void ambiguous(const LinkReport::Ambiguous& a) override {
    ++ambiguous_;
    if (!json_) {
      ambiguousSection_.write(fmt::format("ambiguous  {}:{}  {} -> {} ({}; also {} more)\n", a.link.note.path(),
                                          a.link.line, a.link.written, a.target.path(), describe(a.reason),
                                          a.alternatives.size()));
      return;
    }
    Json json = occurrence(a.link);
    json["target"] = a.target.path();
    Json alternatives = Json::array();
    for (const auto& alternative : a.alternatives) alternatives.push_back(alternative.path());
    json["alternatives"] = std::move(alternatives);
    json["why"] = std::string(describe(a.reason));
    item(ambiguousSection_, ambiguous_ == 1, json);
  }
  void missingHeading(const LinkReport::MissingHeading& m) override {
    ++missing_;
    if (!json_) {
      missingSection_.write(fmt::format("{}{}:{}  {} has no such {} in {}\n",
                                        m.kind == AnchorKind::block ? "block      " : "heading    ", m.link.note.path(),
                                        m.link.line, m.link.written, rawValue(m.kind), m.target.path()));
      return;
    }
    Json json = occurrence(m.link);
    json["target"] = m.target.path();
    // "kind" tells a missing block from a missing heading, since both share the "missingHeadings"
    // array.
    json["kind"] = rawValue(m.kind);
    item(missingSection_, missing_ == 1, json);
  }

  std::size_t deadCount() const { return dead_; }
  std::size_t ambiguousCount() const { return ambiguous_; }

  // The whole report on stdout, as printJson would print it in JSON mode; false when a section
  // written aside was lost.
  bool print(const LinkReportCounts& counts, const std::optional<Failure>& failure) {
    // Turns false when a section fails to copy and stays false. copyTo stands to the left of && so
    // that the remaining sections are still printed after a failure.
    bool whole = true;
    if (!json_) {
      std::cout << counts.notes << " notes, " << counts.links << " wiki links: " << dead_ << " dead, " << ambiguous_
                << " ambiguous, " << missing_ << " with a missing heading or block, " << skipped_
                << " notes not read\n";
      for (Spool* section : {&skippedSection_, &deadSection_, &ambiguousSection_, &missingSection_})
        whole = section->copyTo(std::cout) && whole;
      std::cout.flush();
      return whole;
    }
    // The document is put together by hand, because its arrays are copied from the sections and
    // are not held as a Json value. The indents written here have to agree with the 4 spaces that
    // item gives each element.
    std::cout << "{\n";
    // Written first and just when there is a failure, so a reader can tell from the key's
    // presence. A failure that shows up later, such as a lost section, cannot be added to this
    // document.
    if (failure) std::cout << "  \"error\": " << indented(dumped(errorDocument(*failure)["error"]), 2) << ",\n";
    std::cout << "  \"notes\": " << counts.notes << ",\n  \"links\": " << counts.links;
    // Sets the order of the keys, which is independent of the order in which the findings arrived.
    for (auto [key, section] : {std::pair{"dead", &deadSection_}, {"ambiguous", &ambiguousSection_},
                                {"missingHeadings", &missingSection_}, {"skipped", &skippedSection_},
                                {"unreadable", &unreadableSection_}}) {
      std::cout << ",\n  \"" << key << "\": [";
      // An empty section becomes "[]" on one line. Otherwise the elements follow on lines of their
      // own, and the line break before the closing bracket is added here because item ends without
      // one.
      if (section->empty()) {
        std::cout << ']';
        continue;
      }
      std::cout << '\n';
      whole = section->copyTo(std::cout) && whole;
      std::cout << "\n  ]";
    }
    std::cout << "\n}\n";
    std::cout.flush();
    return whole;
  }

 private:
  // The fields shared by the dead, ambiguous and missing heading entries; the callers add their
  // own to it. "anchor" is left out when the link has none, so readers must not expect the key.
  static Json occurrence(const WikiLinkOccurrence& link) {
    Json json{{"note", link.note.path()}, {"line", link.line}, {"link", link.target}};
    if (!link.anchor.empty()) json["anchor"] = link.anchor;
    json["written"] = link.written;
    json["embed"] = link.isEmbed;
    return json;
  }
  // Paths and link texts may hold invalid UTF-8, for which dump would throw by default; here such
  // bytes are replaced. Other characters beyond ASCII are written as they are.
  static std::string dumped(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }
  // A value dumped on its own, as it reads `depth` spaces in (dumped text holds no raw
  // line breaks but its own).
  static std::string indented(std::string text, std::size_t depth) {
    // The first line gets no margin, since the caller has already written what stands before it.
    // With a depth of 4, a line that was 2 spaces in ends up 6 spaces in. The search goes on after
    // the inserted margin.
    const std::string margin(depth, ' ');
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1 + depth))
      text.insert(at + 1, margin);
    return text;
  }
  // One element of a section's array, at the depth the document gives it.
  static void item(Spool& section, bool first, const Json& json) {
    // The comma is written ahead of each element but the first, so an element can be written
    // without knowing whether another follows.
    section.write(first ? "    " : ",\n    ");
    section.write(indented(dumped(json), 4));
  }

  bool json_;
  std::size_t skipped_ = 0, unreadable_ = 0, dead_ = 0, ambiguous_ = 0, missing_ = 0;
  // One spool for each section, as findings of different kinds arrive mixed and are printed
  // grouped.
  Spool skippedSection_, unreadableSection_, deadSection_, ambiguousSection_, missingSection_;
};

// makeLinkReport passes its findings to the output while it runs, so the counts and sections may
// be read just after it has returned. Nothing reaches stdout before print.
int runLinks(const LinksCommand& command, Session& session) {
  auto folder = existingFolder(command.folder);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  LinksOutput output(session.json);
  LinkReportCounts counts = makeLinkReport(**workspace, output);
  // With --check, links that lead nowhere or could mean more than one note fail the run.
  std::optional<Failure> failure;
  // Missing headings and notes that were not read appear in the report but do not fail the run.
  if (command.check && (output.deadCount() > 0 || output.ambiguousCount() > 0)) {
    failure = Failure{ErrorCode::linksBroken,
                      fmt::format("{} dead and {} ambiguous wiki links", output.deadCount(), output.ambiguousCount()),
                      *folder};
  }
  // The JSON document is printed here, its error included.
  if (session.json) session.streamed();
  // Lost output is reported ahead of broken links, as an incomplete report matters more than what
  // it found.
  if (!output.print(counts, failure)) {
    return session.fail(ErrorCode::fileSystem,
                        "the temporary file holding the report lost part of it (a full disk?): the output is incomplete");
  }
  // In JSON mode the document printed above already holds this error, hence the second argument.
  if (failure) return session.fail(std::move(*failure), session.json);
  return kExitOK;
}

// Passes on the path that readNoteText settled on, not the argument as typed. The exit code is
// that of answerHeadings.
int runHeadings(const std::string& argument, Session& session) {
  auto note = readNoteText(argument);
  if (!note) return session.fail(note.error());
  return answerHeadings(note->path, std::move(note->text), session);
}

}  // namespace

// `command` is reused for one subcommand after another, so the options of each must be added
// before the next cli.add. The handlers share ownership of their option structs, which the parser
// fills after this function has returned.
void addLinkCommands(CommandLine& cli) {
  auto resolve = std::make_shared<ResolveCommand>();
  CLI::App* command = cli.add(cli.root(), "resolve", "The note a wiki link means, and why (exit 1 when none).",
                              [resolve](Session& session) { return runResolve(*resolve, session); });
  command
      ->add_option("LINK", resolve->link,
                   "Target, Target#Heading, Target|Alias, Target#Heading|Alias, any in [[…]], or #Heading")
      ->required();
  command->add_option("--from", resolve->from, "The note that holds the link")->required()->type_name("NOTE");
  command
      ->add_option("--workspace", resolve->workspace,
                   "Resolve within this folder (default: the outermost granted or default notes folder "
                   "holding the note, else its folder)")
      ->type_name("DIR");

  auto find = std::make_shared<FindCommand>();
  command = cli.add(cli.root(), "find", "Quick open: the best matches, matched characters in [brackets].",
                    [find](Session& session) { return runFind(*find, session); });
  command->add_option("QUERY", find->query, "What to look for")->required();
  command->add_option("--workspace", find->workspace, "Search this folder (default: the current one)")
      ->type_name("DIR");
  command->add_option("--limit", find->limit, "At most N results")->type_name("N");
  command->add_flag("--paths", find->paths, "Print only each result's absolute path, one a line");
  command->add_flag("-0", find->nul, "Print only each result's absolute path, each ended by a NUL byte");

  auto links = std::make_shared<LinksCommand>();
  command =
      cli.add(cli.root(), "links", "Dead, ambiguous and headingless wiki links of a folder, and the notes not read.",
              [links](Session& session) { return runLinks(*links, session); });
  command->add_option("DIR", links->folder, "The folder")->required();
  command->add_flag("--check", links->check, "Exit 1 when a dead or ambiguous link exists");

  // A plain string is enough here, as the command has a single argument.
  auto headings = std::make_shared<std::string>();
  command = cli.add(cli.root(), "headings", "The note's headings with their level and range (in UTF-16 code units).",
                    [headings](Session& session) { return runHeadings(*headings, session); });
  command->add_option("NOTE", *headings, "A note or package")->required();
}

}  // namespace orvane::cli
