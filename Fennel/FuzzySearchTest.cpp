/*
 * Checks the fuzzy matcher through its public calls, mostly with tables of query and title pairs.
 * `rank` plays the part of quick open: it prepares the query once, matches each title and sorts
 * the hits by score, so the ranking tests compare orders and stay independent of the numbers in
 * FuzzyWeights.h. The other tests look at single matches: their tier, their UTF-16 positions, the
 * refusal to match, and the agreement between one-off, prepared and reused calls.
 */
#include "Fennel/FuzzySearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace fennel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The titles that match, best first, as quick open orders them.
std::vector<std::string> rank(std::string_view query, std::vector<std::string> titles) {
  FuzzyQuery prepared = FuzzyQuery::prepare(query);
  struct Hit {
    int score;
    double floatScore;
    std::size_t order;
  };
  std::vector<Hit> hits;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (auto match = fuzzyMatch(prepared, FuzzyCandidate::prepare(titles[i]))) {
      // The fraction of `floatScore` stays strictly between 0 and 1, so it can separate titles
      // with equal integer scores but never lift one above a title with a higher score.
      EXPECT_GT(match->score, 0);
      EXPECT_GT(match->floatScore, match->score);
      EXPECT_LT(match->floatScore, match->score + 1);
      hits.push_back({match->score, match->floatScore, i});
    }
  }
  // Titles that tie on both scores keep their input order, because the sort is stable.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.score != b.score ? a.score > b.score : a.floatScore > b.floatScore;
  });
  std::vector<std::string> ranked;
  for (const Hit& hit : hits) ranked.push_back(titles[hit.order]);
  return ranked;
}

TEST(FuzzySearchTest, RanksExactThenPrefixThenWordStartsThenScattered) {
  // "Pln" drops out for want of an "a". "Explanation" holds "plan" in one piece but enters its
  // word at the third letter, so it ranks below "Project plan", where a word starts with the
  // match.
  EXPECT_THAT(rank("plan", {"Explanation", "Project plan", "Planning", "Plan", "Pln"}),
              ElementsAre("Plan", "Planning", "Project plan", "Explanation"));
  // Every touched word entered at its first letter beats a word entered in the middle.
  EXPECT_THAT(rank("meeting nts", {"Meeting incident server", "Meeting notes"}),
              ElementsAre("Meeting notes", "Meeting incident server"));
  EXPECT_THAT(rank("mn", {"Amen", "Meeting notes", "Mnemonic"}), ElementsAre("Mnemonic", "Meeting notes", "Amen"));
  // A capital inside "fooBar" starts a word just as "_" does. "fooBar" skips two characters
  // between the matches and "foo_bar" three, while "afbx" has its letters side by side but enters
  // mid-word, which outweighs that.
  EXPECT_THAT(rank("fb", {"afbx", "fooBar", "foo_bar"}), ElementsAre("fooBar", "foo_bar", "afbx"));
  // Within a tier: consecutive letters first, then shorter titles.
  EXPECT_THAT(rank("note", {"Notes about everything", "Notes", "N o t e"}),
              ElementsAre("Notes", "Notes about everything", "N o t e"));
  // "Report draft" starts with the query. The other two match at a word start, after 7 skipped
  // characters in "Weekly report" and 8 in "My long report".
  EXPECT_THAT(rank("report", {"My long report", "Report draft", "Weekly report"}),
              ElementsAre("Report draft", "Weekly report", "My long report"));
}

TEST(FuzzySearchTest, FoldsCaseAccentsAndCompatibilityForms) {
  // Tiers are decided on the folded text, so "ß" counts as two letters and still gives an exact
  // match. "meeting-notes" equals its title because the dash reads as a word break; "meetingnotes"
  // has no break there, so it only reaches the word-start tier.
  const struct {
    const char* query;
    const char* title;
    FuzzyTier tier;
  } kCases[] = {
      {"cafe", "Café", FuzzyTier::exact},        {"CAFÉ", "cafe", FuzzyTier::exact},
      {"cafe", "Cafe\u0301 noir", FuzzyTier::prefix},  // decomposed accent
      {"strasse", "Straße", FuzzyTier::exact},   {"ﬁle", "File list", FuzzyTier::prefix},
      {"ｆｕｌｌ", "full width", FuzzyTier::prefix},  {"ΣΟΦΊΑ", "σοφία", FuzzyTier::exact},
      {"meeting-notes", "Meeting notes", FuzzyTier::exact}, {"meetingnotes", "Meeting notes", FuzzyTier::wordStarts},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.title);
    auto match = fuzzySearch(c.query, c.title);
    // Guards the dereference below; a failure ends the whole test, so later rows do not run.
    ASSERT_TRUE(match);
    EXPECT_EQ(match->tier, c.tier);
  }
  // What was typed exactly, accent included, wins a tie.
  EXPECT_THAT(rank("café", {"Cafe", "Café"}), ElementsAre("Café", "Cafe"));
  // Both lists put the expected loser first, so a tie kept in input order would fail. The accent
  // decides by one exact-character point: "cafe" has three letters as typed in "Cafe" and two in
  // "Café".
  EXPECT_THAT(rank("cafe", {"Café", "Cafe"}), ElementsAre("Cafe", "Café"));
}

TEST(FuzzySearchTest, PositionsAreUtf16OffsetsOfTheTitle) {
  // The emoji takes offsets 0 and 1 and the space 2, so "Plan" starts at 3. The single space of
  // "meeting notes" covers both spaces of its title, offsets 7 and 8. For the ligature, "f" and
  // "i" both land on offset 0, which is listed once.
  const struct {
    const char* name;
    const char* query;
    const char* title;
    std::vector<std::size_t> positions;
  } kCases[] = {
      {"prefix", "pla", "Planning", {0, 1, 2}},
      {"exact with spaces", "meeting notes", "Meeting  notes", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"word starts", "mn", "Meeting notes", {0, 8}},
      {"after an emoji", "plan", "😀 Plan", {3, 4, 5, 6}},
      {"a decomposed accent goes with its letter", "cafe", "Cafe\u0301", {0, 1, 2, 3, 4}},
      {"both halves of an astral letter", "abc", "𝐀bc", {0, 1, 2, 3}},
      {"a ligature is one character", "fi", "ﬁle", {0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto match = fuzzySearch(c.query, c.title);
    ASSERT_TRUE(match);
    EXPECT_THAT(match->positions, ElementsAreArray(c.positions));
  }
  // Filled by hand, so the merging into runs is checked apart from matching.
  FuzzyMatch match;
  match.positions = {0, 1, 2, 5};
  using orvane::platform::Utf16Range;
  EXPECT_THAT(match.matchedRanges(), ElementsAre(Utf16Range{0, 3}, Utf16Range{5, 1}));
}

TEST(FuzzySearchTest, NoMatch) {
  // "nalp" has the right letters in the wrong order, and "plans" runs out of title before its last
  // letter.
  const struct {
    const char* query;
    const char* title;
  } kCases[] = {{"", "Plan"},          {"   ", "Plan"},  {"nalp", "Plan"}, {"plans", "Plan"},
                {"x", ""},             {"q", "Plan"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.title);
    EXPECT_FALSE(fuzzySearch(c.query, c.title));
    EXPECT_FALSE(fuzzyMatches(FuzzyQuery::prepare(c.query), FuzzyCandidate::prepare(c.title)));
  }
  EXPECT_TRUE(FuzzyQuery::prepare(" - _ ").empty());
}

TEST(FuzzySearchTest, PreparedAndReusedMatchesAgreeWithOneOffOnes) {
  FuzzyQuery query = FuzzyQuery::prepare("nts");
  // Lives across the loop on purpose: positions left by one title must not show up in the result
  // of the next.
  FuzzyMatch reused;
  for (const char* title : {"Meeting notes", "Notes", "Ants", "nts", "Weekly stand-up"}) {
    SCOPED_TRACE(title);
    FuzzyCandidate candidate = FuzzyCandidate::prepare(title);
    auto once = fuzzySearch("nts", title);
    bool matched = fuzzyMatch(query, candidate, reused);
    ASSERT_EQ(matched, once.has_value());
    EXPECT_EQ(fuzzyMatches(query, candidate), matched);
    // After a false return the contents of `reused` are unspecified, so there is nothing to
    // compare.
    if (!matched) continue;
    EXPECT_EQ(reused.score, once->score);
    EXPECT_EQ(reused.floatScore, once->floatScore);
    EXPECT_EQ(reused.tier, once->tier);
    EXPECT_EQ(reused.positions, once->positions);
  }
}

TEST(FuzzySearchTest, LongAndInvalidTextsStayInBounds) {
  std::string longTitle;
  // Gives 3,090 characters, beyond `kMaxAlignedCandidate`, just as the 300-letter query below is
  // beyond `kMaxAlignedQuery`.
  for (int i = 0; i < 400; ++i) longTitle += "word" + std::to_string(i) + " ";
  const struct {
    const char* name;
    std::string query;
    std::string title;
  } kCases[] = {
      {"long title", "w1w2w3", longTitle},
      {"long query", std::string(300, 'a'), std::string(400, 'a')},
      {"invalid UTF-8", "a\xFF" "b", "xa\xFF\xC3" "b\xE2\x82"},
      {"NUL", std::string("a\0b", 3), std::string("--a\0b", 5)},
  };
  // The strings with a NUL are built with an explicit length, since a plain literal would end at
  // the NUL.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FuzzyCandidate candidate = FuzzyCandidate::prepare(c.title);
    auto match = fuzzyMatch(FuzzyQuery::prepare(c.query), candidate);
    ASSERT_TRUE(match);
    ASSERT_FALSE(match->positions.empty());
    // Once the offsets are known to ascend, checking the last one against the title's length
    // bounds them all.
    EXPECT_TRUE(std::is_sorted(match->positions.begin(), match->positions.end()));
    EXPECT_LT(match->positions.back(), candidate.utf16Length());
  }
}

}  // namespace
}  // namespace fennel
