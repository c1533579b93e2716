/*
 * Lets a test turn Markdown into an AST, print role runs as lines that compare easily, and check
 * the structure of the runs apart from which roles they carry. picture needs the AST the runs were
 * made from, while expectWellFormed needs only the runs and the range they should cover. The notes
 * at the end are built with repeat and come with names, so that a failing one can be identified.
 */
#pragma once
// Helpers for this module's tests only: parsing, a readable picture of role runs, the
// invariants every answer keeps, and hostile notes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "Fennel/AST.h"
#include "Scribe/StyleRoles.h"
#include "testing/TextLines.h"

namespace scribe::testsupport {

inline fennel::AST parse(std::string text) {
  auto ast = fennel::AST::fromMarkdown(std::move(text));
  EXPECT_TRUE(ast.has_value());
  return std::move(*ast);
}

// Keeps each run on one line of the picture and makes "\r\n" distinguishable from "\n". Other
// bytes, backslashes included, pass through unchanged.
inline std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// One line per run: its text (line ends escaped), then its roles.
inline std::vector<std::string> picture(const fennel::AST& ast, const RoleRuns& runs, std::uint32_t offset = 0) {
  std::vector<std::string> lines;
  for (const RoleRun& run : runs.runs) {
    // Run positions may be counted from a larger text in which this AST's source starts at offset:
    // with offset 10, a run at [12, 15) reads [2, 5) of the source. The values are unsigned, so
    // offset must not be greater than a run's begin.
    auto text = ast.source({run.range.begin - offset, run.range.end - offset});
    lines.push_back(fmt::format("{}: {}", escaped(text), describe(runs.roles(run))));
  }
  return lines;
}

// Runs cover [begin, end) in order without gaps; blocks partition it and own whole runs;
// neighbouring runs of a block differ.
inline void expectWellFormed(const RoleRuns& runs, std::uint32_t begin, std::uint32_t end) {
  // Where the next run has to begin. Runs [0, 3) and [3, 7) pass for the range [0, 7); a second
  // run starting at 4 would be a gap and one starting at 2 an overlap. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  std::uint32_t at = begin;
  for (const RoleRun& run : runs.runs) {
    ASSERT_EQ(run.range.begin, at);
    ASSERT_LT(run.range.begin, run.range.end);
    ASSERT_LT(run.roleSet, runs.roleSets.size());
    at = run.range.end;
  }
  ASSERT_EQ(at, end);
  std::uint32_t blockAt = begin;
  std::uint32_t runAt = 0;
  for (const StyledBlock& block : runs.blocks) {
    ASSERT_EQ(block.range.begin, blockAt);
    ASSERT_EQ(block.firstRun, runAt);
    // A block owns at least one run, which the lookups of firstRun and endRun - 1 below depend on.
    ASSERT_LT(block.firstRun, block.endRun);
    ASSERT_EQ(runs.runs[block.firstRun].range.begin, block.range.begin);
    ASSERT_EQ(runs.runs[block.endRun - 1].range.end, block.range.end);
    // Compares neighbours inside one block only. The last run of a block and the first of the next
    // may share a role set, since runs do not merge across blocks.
    for (std::uint32_t i = block.firstRun + 1; i < block.endRun; ++i) {
      ASSERT_NE(runs.runs[i].roleSet, runs.runs[i - 1].roleSet) << "unmerged neighbours at run " << i;
    }
    blockAt = block.range.end;
    runAt = block.endRun;
  }
  // The loop cannot notice blocks missing at the end, so both cursors must also have reached the
  // end of the text and of the runs.
  ASSERT_EQ(blockAt, end);
  ASSERT_EQ(runAt, runs.runs.size());
}

using orvane::testing::lines;

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Owns its text, because the notes are put together at run time; the name points to a string
// literal.
struct NamedText {
  const char* name;
  std::string text;
};

// Shapes that make naive Markdown code quadratic or deeply recursive.
inline std::vector<NamedText> pathologicalNotes() {
  std::string nestedIndentedLists;
  // Item i is indented by 2 * i spaces, the width of "- ", so each item lands inside the one
  // before it. The 300 lines come to 90,900 bytes.
  for (int i = 0; i < 300; ++i) nestedIndentedLists += std::string(static_cast<std::size_t>(2 * i), ' ') + "- a\n";
  // An array and not a pointer, so that sizeof counts past the NUL in the middle. The entry below
  // subtracts 1 to drop only the terminator; building the string from a plain pointer would stop
  // at "head".
  static constexpr char kBroken[] = "# \xFF\xFE head\0ing\n\n[\xC3](\xE2\x82) `\xF0\x9F` $\xED\xA0\x80$ [[\x80]]\n";
  return {
      {"10,000 nested brackets", repeat("[", 10000) + "a" + repeat("]", 10000)},
      {"10,000 nested block quotes", repeat("> ", 10000) + "a\n" + repeat("lazy\n", 1000)},
      {"10,000 nested list markers and blank lines", repeat("- ", 10000) + "a\n" + repeat("\n", 10000)},
      {"300 lists nested by indentation", nestedIndentedLists + "    continued\n" + repeat("\n", 500)},
      {"1 MB line of emphasis openers", repeat("*a ", 1 << 18)},
      {"1 MB line of code spans", repeat("`a` ", 1 << 18)},
      {"deep emphasis", repeat("*a **b ***c ", 20000) + repeat(" c*** b** a*", 20000)},
      {"unterminated fences", repeat("```\nx\n", 2000) + repeat("~~~~\n", 2000) + "$$\n" + repeat("y\n", 1000)},
      {"table with 5,000 columns", repeat("|a", 5000) + "\n" + repeat("|-", 5000) + "\n" + repeat("|x", 6000)},
      {"quoted lists of code", repeat("> - ```\n>   code\n> - ", 5000)},
      {"20,000 languages",
       [] {
         std::string text;
         // Gives each fence its own info string, l0 to l19999, so that no two blocks share a
         // language.
         for (int i = 0; i < 20000; ++i) text += fmt::format("```l{}\nx\n```\n", i);
         return text;
       }()},
      {"20,000 images, references and entities",
       repeat("![a *b*](c.png) [d][e] &amp; &copy; &#x41; &#1114112; ", 20000) + "\n\n[e]: /f\n"},
      {"invalid UTF-8 and NUL bytes", std::string(kBroken, sizeof kBroken - 1)},
      {"only line ends", repeat("\r\n\r", 5000)},
  };
}

}  // namespace scribe::testsupport
