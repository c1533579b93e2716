/*
 * Turns one parse into a decoration per block: numbered style runs, plus the pieces of syntax that
 * can be hidden, all in offsets relative to the block. decorate first gives each role set a style
 * number through styleIndex, then cuts the document-wide runs and units down to each block.
 * attributesOfStyle later turns such a number back into attributes. The style table only grows, so
 * a number stays good for as long as the decorator lives.
 */
#include "Scribe/MDThemeDecorator.h"

#include <algorithm>

#include "Scribe/Hiding.h"
#include "Scribe/StyleRuns.h"

namespace scribe {

std::shared_ptr<MDThemeDecorator> MDThemeDecorator::fromTheme(const themekit::Theme* theme) {
  return std::make_shared<MDThemeDecorator>(theme ? StyleSheet::fromTheme(*theme) : StyleSheet{});
}

std::uint32_t MDThemeDecorator::styleIndex(const RoleSet& roles) {
  const ResolvedStyle* style = &resolver_.resolve(roles);
  // Styles are told apart by address, so role sets that resolve to the same object share a number.
  // The candidate number is the current table size: with two styles known, a new one gets 2, and
  // for a known one the candidate is dropped.
  auto [it, added] = indexes_.emplace(style, static_cast<std::uint32_t>(styles_.size()));
  if (added) styles_.push_back(style);
  return it->second;
}

std::vector<BlockDecoration> MDThemeDecorator::decorate(const fennel::AST& ast, std::span<const MDBlock> blocks) {
  const RoleRuns runs = computeRoleRuns(ast);
  // Resolved once per role set, so that the runs below need only an array lookup.
  std::vector<std::uint32_t> styleOf(runs.roleSets.size());
  for (std::size_t i = 0; i < runs.roleSets.size(); ++i) styleOf[i] = styleIndex(runs.roleSets[i]);

  std::vector<BlockDecoration> out;
  out.reserve(blocks.size());
  for (const MDBlock& block : blocks) {
    BlockDecoration decoration;
    const std::uint32_t begin = block.astStart;
    const std::uint32_t end = block.astStart + block.length;
    auto clip = [&](fennel::SourceRange range) {
      // For a block covering 100 to 150, a run from 90 to 120 becomes 0 to 20.
      return BlockSpan{std::max(range.begin, begin) - begin, std::min(range.end, end) - begin};
    };
    // The binary search relies on the runs being in document order. A run that ends exactly where
    // the block begins is skipped.
    auto run = std::partition_point(runs.runs.begin(), runs.runs.end(),
                                    [begin](const RoleRun& r) { return r.range.end <= begin; });
    for (; run != runs.runs.end() && run->range.begin < end; ++run) {
      const BlockSpan span = clip(run->range);
      if (span.end > span.begin) decoration.runs.push_back({span.begin, span.end, styleOf[run->roleSet]});
    }
    auto unit = std::partition_point(runs.blocks.begin(), runs.blocks.end(),
                                     [begin](const StyledBlock& b) { return b.range.end <= begin; });
    for (; unit != runs.blocks.end() && unit->range.begin < end; ++unit) {
      const BlockSpan span = clip(unit->range);
      if (span.end <= span.begin) continue;
      // A unit refers to its hidden pieces by index into the block's shared list; the closing
      // index is filled in once they are added. With two pieces already there and three more
      // added, it covers 2 up to 5.
      HidingUnit hiding{span.begin, span.end, static_cast<std::uint32_t>(decoration.hideable.size()), 0};
      for (fennel::SourceRange hidden : hideableRanges(runs, static_cast<std::size_t>(unit - runs.blocks.begin()))) {
        const BlockSpan piece = clip(hidden);
        if (piece.end > piece.begin) decoration.hideable.push_back(piece);
      }
      hiding.endHidden = static_cast<std::uint32_t>(decoration.hideable.size());
      decoration.units.push_back(hiding);
    }
    out.push_back(std::move(decoration));
  }
  return out;
}

TextAttributes MDThemeDecorator::attributesOfStyle(std::uint32_t index) const {
  const ResolvedStyle& s = style(index);
  TextAttributes attributes{
      {std::string(attribute::kFontName), s.fontFamily},
      {std::string(attribute::kFontSize), s.fontSize},
      {std::string(attribute::kFontWeight), static_cast<double>(s.weight)},
      {std::string(attribute::kItalic), s.italic},
      {std::string(attribute::kColor), s.color.hex()},
      {std::string(attribute::kUnderline), s.underline},
      {std::string(attribute::kStrikethrough), s.strikethrough},
      {std::string(attribute::kLineHeightMultiple), s.lineHeightMultiple},
      {std::string(attribute::kSpacingBefore), s.spacingBefore},
      {std::string(attribute::kSpacingAfter), s.spacingAfter},
      {std::string(attribute::kHeadIndent), s.headIndent},
      {std::string(attribute::kFirstLineIndent), s.firstLineIndent},
  };
  // Without a background the key is left out, not set to an empty value.
  if (s.background) attributes.emplace(std::string(attribute::kBackground), s.background->hex());
  return attributes;
}

}  // namespace scribe
