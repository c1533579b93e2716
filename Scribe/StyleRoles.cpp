/*
 * Gives role sets a printable form and a hash. describe walks the roles in enum order and asks
 * roleName for those present; the hash mixes bits and levels, so sets can be looked up by value.
 */
#include "Scribe/StyleRoles.h"

#include <array>

#include <fmt/format.h>

namespace scribe {

std::string_view roleName(Role role) {
  // Indexed by the enum's value, so the order must match Role; a name left out would shift those
  // after it.
  static constexpr std::array<std::string_view, kRoleCount> kNames = {
      "paragraph",
      "heading",
      "emphasis",
      "strong",
      "strikethrough",
      "inlineCode",
      "codeBlock",
      "codeLanguage",
      "quote",
      "quoteMarker",
      "listMarker",
      "taskBox",
      "taskOpen",
      "taskDone",
      "link",
      "linkDestination",
      "wikiLink",
      "image",
      "inlineMath",
      "mathBlock",
      "table",
      "tableHeader",
      "tableCell",
      "tableDelimiter",
      "footnoteReference",
      "footnoteDefinition",
      "frontMatter",
      "horizontalRule",
      "html",
      "referenceDefinition",
      "characterReference",
      "lineBreak",
      "indentation",
      "hiddenSyntax",
  };
  return kNames[static_cast<std::size_t>(role)];
}

std::size_t RoleSetHash::operator()(const RoleSet& set) const {
  // The levels get separate bit ranges (8, 8, 8 and 16 bits), so sets that differ in just one
  // level still feed different values into the mixing.
  std::uint64_t levels = set.headingLevel | (std::uint64_t{set.quoteLevel} << 8) |
                         (std::uint64_t{set.listLevel} << 16) | (std::uint64_t{set.language} << 24);
  std::uint64_t h = (set.bits ^ (levels * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

std::string describe(const RoleSet& set) {
  std::string out;
  for (int i = 0; i < kRoleCount; ++i) {
    auto role = static_cast<Role>(i);
    if (!set.has(role)) continue;
    if (!out.empty()) out += ' ';
    out += roleName(role);
    if (role == Role::heading) out += fmt::to_string(set.headingLevel);
    if (role == Role::quote) out += fmt::to_string(set.quoteLevel);
  }
  // No role bit says that a run is in a list, so the level is written by itself at the end, as in
  // "paragraph list1".
  if (set.listLevel > 0) out += fmt::format("{}list{}", out.empty() ? "" : " ", set.listLevel);
  return out;
}

}  // namespace scribe
