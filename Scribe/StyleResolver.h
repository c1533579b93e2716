#pragma once
// Role sets resolved through a theme's values into what a renderer draws. Resolution is a
// pure function of the style sheet and the role set, cached per role set.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Scribe/StyleRoles.h"
#include "Scribe/StyleSheet.h"

namespace scribe {

// Sizes, spacings and indents in points.
struct ResolvedStyle {
  std::string fontFamily;
  double fontSize = 15;
  int weight = 400;
  bool italic = false;
  Color color;
  std::optional<Color> background;  // none: the page's
  bool underline = false;
  bool strikethrough = false;
  double lineHeightMultiple = 1.5;  // line height ÷ font size
  double spacingBefore = 0;         // paragraph spacing
  double spacingAfter = 0;
  double headIndent = 0;  // quote and list levels
  double firstLineIndent = 0;
  bool operator==(const ResolvedStyle&) const = default;
};

// Which of the sheet's values a role set takes, and why, is written in STYLING.md.
ResolvedStyle resolveStyle(const StyleSheet& sheet, const RoleSet& roles);

// Resolves through one style sheet, remembering each role set's style: after the first
// keystroke that meets a role set, resolving it costs a hash lookup. A theme change makes a
// new resolver. Not thread-safe; styles it answers live as long as it does.
class StyleResolver {
 public:
  explicit StyleResolver(StyleSheet sheet) : sheet_(std::move(sheet)) {}
  StyleResolver(const StyleResolver&) = delete;
  StyleResolver& operator=(const StyleResolver&) = delete;

  const StyleSheet& sheet() const { return sheet_; }
  const ResolvedStyle& resolve(const RoleSet& roles);
  // The style of each of the runs' role sets, by the same index.
  std::vector<const ResolvedStyle*> resolve(const RoleRuns& runs);

 private:
  StyleSheet sheet_;
  std::unordered_map<RoleSet, ResolvedStyle, RoleSetHash> cache_;
};

}  // namespace scribe
