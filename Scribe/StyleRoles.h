#pragma once
// What each byte of a note is, as the styler sees it: a set of roles with levels, per run of
// bytes. Roles come from the parse tree alone (StyleRuns.h); themes turn them into styles
// (StyleResolver.h); hiding and renderers read them, and nothing downstream parses Markdown.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"

namespace scribe {

enum class Role : std::uint8_t {
  paragraph,
  heading,  // with RoleSet::headingLevel
  emphasis,
  strong,
  strikethrough,
  inlineCode,
  codeBlock,     // fenced or indented; RoleSet::language for fenced ones with an info string
  codeLanguage,  // the info string after an opening fence
  quote,         // with RoleSet::quoteLevel
  quoteMarker,   // the ">" of each quoted line
  listMarker,    // a bullet or a number with its delimiter; RoleSet::listLevel
  taskBox,       // "[ ]" or "[x]"
  taskOpen,      // everything of an open task item but its nested lists
  taskDone,
  link,             // link text, autolinks
  linkDestination,  // the destination of a link, image or reference definition
  wikiLink,
  image,
  inlineMath,  // $…$
  mathBlock,   // $$ blocks, and $$…$$ inside a paragraph
  table,
  tableHeader,  // the first row
  tableCell,
  tableDelimiter,  // the delimiter row and the pipes between cells
  footnoteReference,
  footnoteDefinition,
  frontMatter,
  horizontalRule,
  html,  // HTML blocks and inline tags
  referenceDefinition,
  characterReference,  // &amp; &#123;
  lineBreak,           // a hard line break
  indentation,         // continuation indent of list items and footnotes, code indent
  hiddenSyntax,        // Markdown marks: hidden while the selection stays away (Hiding.h)
};
inline constexpr int kRoleCount = static_cast<int>(Role::hiddenSyntax) + 1;

std::string_view roleName(Role role);

// The roles of one run. Levels are 0 when the matching role is absent; nesting deeper than
// 255 counts as 255.
struct RoleSet {
  std::uint64_t bits = 0;
  std::uint8_t headingLevel = 0;  // 1–6
  std::uint8_t quoteLevel = 0;    // block quotes around the run
  std::uint8_t listLevel = 0;     // list items around the run
  std::uint16_t language = 0;     // code block: index into RoleRuns::languages, 0 for none

  static constexpr std::uint64_t bit(Role role) { return std::uint64_t{1} << static_cast<int>(role); }
  bool has(Role role) const { return (bits & bit(role)) != 0; }
  RoleSet& add(Role role) {
    bits |= bit(role);
    return *this;
  }
  RoleSet with(Role role) const { return RoleSet(*this).add(role); }
  bool operator==(const RoleSet&) const = default;
};

struct RoleSetHash {
  std::size_t operator()(const RoleSet& set) const;
};

// "heading2 strong hiddenSyntax quote1": the roles in declaration order with their levels.
std::string describe(const RoleSet& set);

struct RoleRun {
  fennel::SourceRange range;
  std::uint32_t roleSet = 0;  // index into RoleRuns::roleSets
  bool operator==(const RoleRun&) const = default;
};

// A unit of Markdown hiding: the lines of one leaf block (paragraph, heading, code block,
// table, …) from the start of its first line, container marks included, to the start of
// the next block. Blocks partition the styled text.
struct StyledBlock {
  fennel::SourceRange range;
  std::uint32_t firstRun = 0;  // its runs are [firstRun, endRun)
  std::uint32_t endRun = 0;
  bool operator==(const StyledBlock&) const = default;
};

// Runs cover the styled text without gaps or overlap, in order; no run crosses a block's
// start, and neighbouring runs inside a block differ in their roles.
struct RoleRuns {
  std::vector<RoleSet> roleSets;  // distinct sets, referred to by index
  std::vector<RoleRun> runs;
  std::vector<StyledBlock> blocks;
  std::vector<std::string> languages;  // [0] is "" (none)

  const RoleSet& roles(const RoleRun& run) const { return roleSets[run.roleSet]; }
  std::string_view language(const RoleSet& set) const { return languages[set.language]; }
};

}  // namespace scribe
