/*
 * Checks the completion lists offered for a wiki link being typed, against real files in a
 * workspace on disk. The shared fixture writes its notes, opens the workspace, then connects a
 * provider to a base folder, which decides the paths that items show. Expected lists are written
 * as text lines that join insertion, title, subtitle and highlights, so one comparison covers
 * ranking, disambiguation and ranges together. A test that adds or renames a file waits for the
 * tree to show it before asking again. The list limit and the thread rule use workspaces of their
 * own.
 */
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Fennel/AST.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using platform::Utf16Range;
using scribe::AutoCompleteItem;
using testing::WorkspaceFixture;

// Answers a fixed base folder, as the editor answers its workspace's root.
struct BaseFolder : WikiLinkAutoCompleteItemsProviderDelegate {
  explicit BaseFolder(std::optional<CanonicalFileURL> url) : url(std::move(url)) {}
  std::optional<CanonicalFileURL> wikiLinkAutoCompleteBaseFolderURL() override { return url; }
  std::optional<CanonicalFileURL> url;
};

// The text with its highlighted ranges in braces.
std::string highlighted(const std::string& text, const std::vector<Utf16Range>& ranges) {
  std::string out;
  std::size_t unit = 0;
  // Ranges count UTF-16 units while the text is UTF-8, so marks are placed by a running unit count
  // and not by byte index.
  auto at = [&](std::size_t position, char mark) {
    for (const auto& range : ranges) {
      if (mark == '{' && range.location == position) out.push_back('{');
      if (mark == '}' && range.end() == position) out.push_back('}');
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the character's length in bytes: 0xC3 starts a two-byte character, 0xF0
    // a four-byte one.
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    // Closing comes before opening, so two ranges that touch read "{ab}{cd}" and not "{ab{}cd}".
    at(unit, '}');
    at(unit, '{');
    out.append(text, i, length);
    // A four-byte character is a surrogate pair in UTF-16 and takes two units; shorter ones take
    // one.
    unit += length == 4 ? 2 : 1;
    i += length;
  }
  // The loop marks only positions before a character, so a range that ends with the text is closed
  // here.
  at(unit, '}');
  return out;
}

// Waits until the workspace holds the item the test wrote.
bool appeared(WorkspaceFixture& f, const std::string& relative) {
  // Paths given to the fixture's "/" start at the workspace folder, while those given to dir.write
  // start one level above it and need the "ws/" prefix.
  auto url = *CanonicalFileURL::fromFilePath(f / relative);
  return f.waitFor([&] { return f.workspace->itemFor(url) != nullptr; });
}

// One item as the list shows it: insertion, title and subtitle with their highlights.
std::string shown(const AutoCompleteItem& item) {
  std::string line = item.insertionText + "  " + highlighted(item.title, item.titleHighlightRanges);
  if (item.subtitle) line += "  / " + highlighted(*item.subtitle, item.subtitleHighlightRanges);
  return line;
}

// No list and an empty list both give no lines, so a case that expects {} does not tell them
// apart; tests that care check the optional itself.
std::vector<std::string> shown(const std::optional<std::vector<AutoCompleteItem>>& items) {
  std::vector<std::string> lines;
  if (items) {
    for (const auto& item : *items) lines.push_back(shown(item));
  }
  return lines;
}

// Holds two notes titled "Plan" in different folders to force links with paths, a text file below
// "Planning" that matches by folder alone, and Plan.png, which must never be listed because it is
// not a note.
class WikiLinkItems : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* note : {"Planets.md", "Caf\u00E9 plans.md", "Projects/2024/Plan.md", "Archive/Plan.md",
                             "2024 Review.md", "Planning/Agenda.txt", "Plan.png"}) {
      f.dir.write(std::string("ws/") + note, "x");
    }
    // A package counts as one note titled by its folder name, "Budget", while its headings come
    // from the text.md inside.
    f.dir.write("ws/Archive/Budget.textbundle/text.md", "# Money\n");
    // Replaces the "x" written above with the headings that the heading tests read: both heading
    // styles, an empty heading, a fenced line that only looks like one, and inline markup.
    f.dir.write("ws/Projects/2024/Plan.md",
                "# Goals\n\n## Going further\n\nText\n\n### \n\nSetext heading\non two lines\n===\n\n"
                "```\n# not a heading\n```\n\n# G\u00F3 home *now*\n");
    // Opened after the writes, so the notes are there when the workspace first reads its folder
    // and no test has to wait for them.
    f.open();
    provider = WikiLinkAutoCompleteItemsProvider::make(f.workspace);
    base = std::make_shared<BaseFolder>(*CanonicalFileURL::fromFilePath(f.root()));
    provider->setDelegate(base);
  }

  WorkspaceFixture f;
  std::shared_ptr<WikiLinkAutoCompleteItemsProvider> provider;
  // Keeps the delegate alive: the provider's reference does not, so dropping this one takes the
  // base folder away.
  std::shared_ptr<BaseFolder> base;
};

// Title matches come before folder-only ones, then the earlier position in the folder-and-title
// name wins. For "plan" the positions are 0 in "Planets", 5 in "Café plans", 8 in "Archive/Plan"
// and 14 in "Projects/2024/Plan"; "Planning/Agenda" matches at 0 but only in its folder, so it
// comes last. Equal ranks fall back to comparing names, which puts "Archive/Budget" before
// "Archive/Plan" for "archive".
TEST_F(WikiLinkItems, NoteListsForQueries) {
  const struct {
    const char* typed;
    std::vector<std::string> items;
  } kCases[] = {
      {"plan",
       {"[[Planets]]  {Plan}ets", "[[Caf\u00E9 plans]]  Caf\u00E9 {plan}s", "[[Archive/Plan|Plan]]  {Plan}  / Archive",
        "[[Projects/2024/Plan|Plan]]  {Plan}  / Projects/2024", "[[Agenda]]  Agenda  / {Plan}ning"}},
      // A folder-only match shows its folder, highlighted, after the title matches.
      {"2024", {"[[2024 Review]]  {2024} Review", "[[Projects/2024/Plan|Plan]]  Plan  / Projects/{2024}"}},
      {"archive", {"[[Budget]]  Budget  / {Archive}", "[[Archive/Plan|Plan]]  Plan  / {Archive}"}},
      // An occurrence across the folder separator highlights only the title's part.
      {"/pl", {"[[Archive/Plan|Plan]]  {Pl}an  / Archive", "[[Projects/2024/Plan|Plan]]  {Pl}an  / Projects/2024"}},
      {"CAFE", {"[[Caf\u00E9 plans]]  {Caf\u00E9} plans"}},
      {"zzz", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(shown(provider->completionItems(c.typed, nullptr)), c.items);
  }
}

// With no folder in the names, both "Plan" notes insert the same link, and "Agenda" drops out
// because only its folder held the query.
TEST_F(WikiLinkItems, WithoutABaseFolderNamesAreTitles) {
  base.reset();  // the provider holds its delegate weakly
  EXPECT_EQ(shown(provider->completionItems("plan", nullptr)),
            (std::vector<std::string>{"[[Plan]]  {Plan}", "[[Plan]]  {Plan}", "[[Planets]]  {Plan}ets",
                                      "[[Caf\u00E9 plans]]  Caf\u00E9 {plan}s"}));
}

TEST_F(WikiLinkItems, ItemsCarryTheAlternativesTheirImageAndTheProposal) {
  auto text = fennel::AST::fromMarkdown("See [[Pla")->annotatedText();
  // The caret stands at the end of the text, 9 units in, so the typed part is "Pla".
  auto proposal = provider->completionProposal(text, {9, 0});
  ASSERT_TRUE(proposal);
  EXPECT_EQ(proposal->itemsProvider.lock(), provider);
  EXPECT_EQ(proposal->attributedString->string(), "See [[Pla");
  auto items = provider->completionItems(proposal->typedText, proposal);
  ASSERT_TRUE(items);
  const AutoCompleteItem& unique = (*items)[0];
  EXPECT_EQ(unique.proposal, proposal);
  EXPECT_EQ(unique.aliasInsertionText, "[[Planets|]]");
  // The caret lands just after the bar: 2 units for "[[", 7 for "Planets" and 1 for "|" make 10.
  EXPECT_EQ(unique.aliasCaretLocation, (Utf16Range{10, 0}));
  EXPECT_EQ(unique.headingInsertionText, "[[Planets#]]");
  EXPECT_EQ(unique.headingCaretLocation, (Utf16Range{10, 0}));
  EXPECT_EQ(unique.image, (scribe::AutoCompleteSymbol{"text.page", "document"}));
  EXPECT_FALSE(unique.imageName);

  // Third for "Pla", after "Planets" at position 0 and "Café plans" at 5. Its title is shared with
  // another note, so the link needs the folder.
  const AutoCompleteItem& ambiguous = (*items)[2];
  ASSERT_EQ(ambiguous.insertionText, "[[Archive/Plan|Plan]]");
  EXPECT_EQ(ambiguous.aliasInsertionText, "[[Archive/Plan|]]");
  EXPECT_EQ(ambiguous.aliasCaretLocation, (Utf16Range{15, 0}));
  // The caret goes right after "#", not into the alias that follows it.
  EXPECT_EQ(ambiguous.headingInsertionText, "[[Archive/Plan#|Plan]]");
  EXPECT_EQ(ambiguous.headingCaretLocation, (Utf16Range{15, 0}));

  // A package note gets a different symbol from a plain file.
  auto budget = provider->completionItems("budget", nullptr);
  ASSERT_TRUE(budget);
  EXPECT_EQ(budget->front().image, (scribe::AutoCompleteSymbol{"text.rectangle.page", "document"}));
}

TEST_F(WikiLinkItems, HeadingLists) {
  // Stands for the note being edited. A query that starts with "#" takes its headings from this
  // text, so the same query without a proposal finds nothing.
  auto edited = std::make_shared<scribe::AutoCompleteProposal>();
  edited->attributedString = fennel::AST::fromMarkdown("# Intro\n\n## Index\n\n# Other\n\nSee [[#in")->annotatedText();
  const struct {
    const char* typed;
    scribe::AutoCompleteProposalPtr proposal;
    std::vector<std::string> items;
  } kCases[] = {
      {"Projects/2024/Plan#go",
       nullptr,
       {"[[Projects/2024/Plan#Goals|Plan#Goals]]  {Go}als",
        "[[Projects/2024/Plan#Going further|Plan#Going further]]  {Go}ing further",
        "[[Projects/2024/Plan#G\u00F3 home now|Plan#G\u00F3 home now]]  {G\u00F3} home now"}},
      // A multi-line heading is written on one line; an empty heading is left out.
      {"projects/2024/plan#",
       nullptr,
       {"[[Projects/2024/Plan#Goals|Plan#Goals]]  Goals",
        "[[Projects/2024/Plan#Going further|Plan#Going further]]  Going further",
        "[[Projects/2024/Plan#Setext heading on two lines|Plan#Setext heading on two lines]]  Setext heading on two "
        "lines",
        "[[Projects/2024/Plan#G\u00F3 home now|Plan#G\u00F3 home now]]  G\u00F3 home now"}},
      // The one note whose name holds the query is the target.
      {"2024/Pl#goals", nullptr, {"[[Projects/2024/Plan#Goals|Plan#Goals]]  {Goals}"}},
      {"budget#", nullptr, {"[[Budget#Money]]  Money"}},
      {"#in", edited, {"[[#Intro]]  {In}tro", "[[#Index]]  {In}dex"}},
      {"#in", nullptr, {}},
      // Several notes hold the query and none is named so ("Plan" is a title, the names have
      // folders).
      {"Pl#x", nullptr, {}},
      {"Plan#Goals", nullptr, {}},
      {"Planets#zzz", nullptr, {}},
      {"zzz#", nullptr, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(shown(provider->completionItems(c.typed, c.proposal)), c.items);
  }
  // The image name follows the heading's level; the heading underlined with "===" is level 1, like
  // "#".
  auto levels = provider->completionItems("Projects/2024/Plan#", nullptr);
  ASSERT_TRUE(levels);
  std::vector<std::optional<std::string>> names;
  for (const auto& item : *levels) names.push_back(item.imageName);
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"orvane.h1", "orvane.h2", "orvane.h1", "orvane.h1"}));
  EXPECT_FALSE(levels->front().image);
  // A link to a heading offers no alias form, unlike a link to a note.
  EXPECT_FALSE(levels->front().aliasInsertionText);
}

// "planets" matches both "Planets" and "Planets/Moons", but it is the whole of the first name
// only, so that note is the target and the other does not make the query ambiguous.
TEST_F(WikiLinkItems, ANoteNamedExactlyIsTheTargetAmongSeveralMatches) {
  f.dir.write("ws/Planets/Moons.md", "# Europa\n");
  f.dir.write("ws/Planets.md", "# Mars\n");
  ASSERT_TRUE(appeared(f, "Planets/Moons.md"));
  EXPECT_EQ(shown(provider->completionItems("planets#", nullptr)),
            (std::vector<std::string>{"[[Planets#Mars]]  Mars"}));
}

TEST_F(WikiLinkItems, ListsFollowTheTree) {
  // Waits for the title and not just for an item at the path: the renames below change only letter
  // case, and the lists show titles.
  auto titled = [&](const std::string& relative, const std::string& title) {
    return f.waitFor([&] {
      auto entry = f.workspace->itemFor(*CanonicalFileURL::fromFilePath(f / relative));
      return entry && entry->title() == title;
    });
  };
  ASSERT_EQ(shown(provider->completionItems("plane", nullptr)), (std::vector<std::string>{"[[Planets]]  {Plane}ts"}));
  // Renames that change only letter case leave the name index as it is, yet show.
  std::filesystem::rename(f / "Planets.md", f / "planets.md");
  ASSERT_TRUE(titled("planets.md", "planets"));
  EXPECT_EQ(shown(provider->completionItems("plane", nullptr)), (std::vector<std::string>{"[[planets]]  {plane}ts"}));
  std::filesystem::rename(f / "Archive", f / "archive");
  ASSERT_TRUE(titled("archive", "archive"));
  EXPECT_EQ(provider->completionItems("/plan", nullptr)->front().insertionText, "[[archive/Plan|Plan]]");
  f.dir.write("ws/Airplane.md");
  ASSERT_TRUE(appeared(f, "Airplane.md"));
  // "Airplane" holds the query at position 3, so it follows "planets", which holds it at 0.
  EXPECT_EQ(shown(provider->completionItems("plane", nullptr)),
            (std::vector<std::string>{"[[planets]]  {plane}ts", "[[Airplane]]  Air{plane}"}));
}

TEST_F(WikiLinkItems, AnUnreadableTargetGivesNothing) {
  f.dir.write("ws/Broken.md", "# Bad \xFF bytes\n");
  ASSERT_TRUE(appeared(f, "Broken.md"));
  // The bad byte makes the whole note unreadable here, whereas the same byte in the edited note's
  // text is accepted, as the next test shows.
  EXPECT_FALSE(provider->completionItems("Broken#", nullptr));
  // Gone from disk but still in the tree: nothing either.
  std::filesystem::remove(f / "Planets.md");
  EXPECT_FALSE(provider->completionItems("Planets#", nullptr));
}

TEST_F(WikiLinkItems, HeadingsOfHostileNotes) {
  auto edited = [](std::string text) {
    auto proposal = std::make_shared<scribe::AutoCompleteProposal>();
    proposal->attributedString = fennel::AST::fromMarkdown(std::move(text))->annotatedText();
    return proposal;
  };
  // White space of every kind around a heading is trimmed; a heading of white space only is
  // no heading.
  auto spaced = edited("# \u00A0\u2003 Title\u3000\t\u2028\n\n# \u00A0\u2007\u205F\n\n## \v\f\u0085x\u2029\n");
  EXPECT_EQ(shown(provider->completionItems("#", spaced)),
            (std::vector<std::string>{"[[#Title]]  Title", "[[#x]]  x"}));
  // Tens of thousands of headings: only the first 2,000 are read, whatever the query.
  std::string many;
  for (int i = 0; i < 30000; ++i) many += "# h" + std::to_string(i) + "\n";
  auto endless = edited(many);
  // Headings count from h0, so h1999 is the 2,000th and the last one read. Without the cap h19990
  // to h19999 would match as well, and the list would hold eleven items.
  EXPECT_EQ(shown(provider->completionItems("#h1999", endless)), (std::vector<std::string>{"[[#h1999]]  {h1999}"}));
  EXPECT_FALSE(provider->completionItems("#h2000", endless));
  // A query that matches nothing never fills the list, so only the cap ends the walk.
  EXPECT_FALSE(provider->completionItems("#zzz", endless));
  // Invalid UTF-8 in a heading of the edited note is text like any other.
  auto broken = edited(
      "# a\xFF\xC3"
      "b\n");
  ASSERT_TRUE(provider->completionItems("#a", broken));
  EXPECT_EQ(provider->completionItems("#a", broken)->front().insertionText,
            "[[#a\xFF\xC3"
            "b]]");
}

TEST(WikiLinkItemLimits, AtMostFortyBestFirst) {
  WorkspaceFixture f;
  // 30 title matches, a later title match, and 20 folder-only matches.
  for (int i = 1; i <= 30; ++i) f.dir.write("ws/Note " + std::to_string(i) + ".md");
  f.dir.write("ws/My note.md");
  for (int i = 1; i <= 20; ++i) f.dir.write("ws/Notes/Item " + std::to_string(i) + ".md");
  auto& workspace = f.open();
  auto provider = WikiLinkAutoCompleteItemsProvider::make(workspace);
  auto base = std::make_shared<BaseFolder>(workspace->rootURL());
  provider->setDelegate(base);
  auto items = provider->completionItems("note", nullptr);
  ASSERT_TRUE(items);
  // The 30 "Note" titles match at position 0 and "My note" at 3, which leaves 9 places for the
  // folder-only items.
  ASSERT_EQ(items->size(), 40u);
  for (int i = 1; i <= 30; ++i) EXPECT_EQ((*items)[i - 1].title, "Note " + std::to_string(i));
  EXPECT_EQ((*items)[30].title, "My note");
  // Numbers inside names compare by value, so Items 1 to 9 fill the places and "Item 10" does not
  // follow "Item 1".
  for (int i = 1; i <= 9; ++i) EXPECT_EQ((*items)[30 + i].title, "Item " + std::to_string(i));

  // Past the limit among equally ranked matches, the names decide.
  for (int i = 31; i <= 45; ++i) f.dir.write("ws/Note " + std::to_string(i) + ".md");
  ASSERT_TRUE(appeared(f, "Note 45.md"));
  items = provider->completionItems("note", nullptr);
  ASSERT_EQ(items->size(), 40u);
  // Now 45 titles share the best rank, so "My note" and Notes 41 to 45 fall off the end.
  for (int i = 1; i <= 40; ++i) EXPECT_EQ((*items)[i - 1].title, "Note " + std::to_string(i));

  std::string headings;
  for (int i = 1; i <= 50; ++i) headings += "# Heading " + std::to_string(i) + "\n";
  f.dir.write("ws/Long.md", headings);
  ASSERT_TRUE(appeared(f, "Long.md"));
  auto headingItems = provider->completionItems("Long#heading", nullptr);
  ASSERT_TRUE(headingItems);
  ASSERT_EQ(headingItems->size(), 40u);
  // Headings keep their order in the note and are not ranked, so the first 40 of the 50 stay.
  EXPECT_EQ(headingItems->back().title, "Heading 40");
}

TEST(WikiLinkItemThreads, ItemsOffTheMainThreadStopTheProcess) {
  // The fixture may have threads running, and forking such a process is risky; this style runs the
  // test binary afresh for the dying child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WorkspaceFixture f;
  auto& workspace = f.open();
  auto provider = WikiLinkAutoCompleteItemsProvider::make(workspace);
  // The call must end the process and print a message holding "main thread"; a plain failure
  // result would not pass.
  EXPECT_DEATH(std::thread([&] { (void)provider->completionItems("x", nullptr); }).join(), "main thread");
}

}  // namespace
}  // namespace orvane
