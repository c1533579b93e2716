#pragma once
// The storage's decorator over the styler: role runs from a block's parse (StyleRuns.h), styles
// resolved through a theme's values (StyleResolver.h), and hideable syntax per hiding unit
// (Hiding.h). One parse is read once per call however many of its blocks are asked for.
// Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Scribe/MDBlockDecorator.h"
#include "Scribe/StyleResolver.h"
#include "ThemeKit/Theme.h"

namespace scribe {

namespace attribute {
// What a resolved style becomes in a run's attributes (besides kFontName and kFontSize).
inline constexpr std::string_view kFontWeight = "font weight";                   // double, 100–900
inline constexpr std::string_view kItalic = "italic";                            // bool
inline constexpr std::string_view kColor = "color";                              // text "#rrggbb[aa]"
inline constexpr std::string_view kBackground = "background color";              // text; absent: the page's
inline constexpr std::string_view kUnderline = "underline";                      // bool
inline constexpr std::string_view kStrikethrough = "strikethrough";              // bool
inline constexpr std::string_view kLineHeightMultiple = "line height multiple";  // double
inline constexpr std::string_view kSpacingBefore = "spacing before";             // double, points
inline constexpr std::string_view kSpacingAfter = "spacing after";               // double, points
inline constexpr std::string_view kHeadIndent = "head indent";                   // double, points
inline constexpr std::string_view kFirstLineIndent = "first line indent";        // double, points
}  // namespace attribute

class MDThemeDecorator final : public MDBlockDecorator {
 public:
  explicit MDThemeDecorator(StyleSheet sheet = {}) : resolver_(std::move(sheet)) {}
  // The theme's values with their fallbacks; no theme: the fallbacks alone.
  static std::shared_ptr<MDThemeDecorator> fromTheme(const themekit::Theme* theme);

  const StyleSheet& sheet() const { return resolver_.sheet(); }
  std::vector<BlockDecoration> decorate(const fennel::AST& ast, std::span<const MDBlock> blocks) override;
  TextAttributes attributesOfStyle(std::uint32_t style) const override;
  // The resolved style behind a run's style number.
  const ResolvedStyle& style(std::uint32_t index) const { return *styles_.at(index); }

 private:
  std::uint32_t styleIndex(const RoleSet& roles);

  StyleResolver resolver_;
  std::vector<const ResolvedStyle*> styles_;  // the resolver keeps them
  std::unordered_map<const ResolvedStyle*, std::uint32_t> indexes_;
};

}  // namespace scribe
