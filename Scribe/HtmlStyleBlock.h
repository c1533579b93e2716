#pragma once
// The <style> block of an HTML note: the page and the drawn parts (bars, rules, borders,
// boxes) from each theme's sheet, and one class per role set from its resolved style, the
// light theme first and the dark one inside `@media (prefers-color-scheme: dark)`.

#include <cstdint>
#include <span>
#include <string>

#include "Scribe/HtmlRenderer.h"

namespace scribe {

// Class names the body uses: "s<N>" on text of role set N (font, size, weight, colour,
// background, decoration), "b<N>" on a block whose first shown text has role set N
// (spacing, line height, indent).
std::string spanClass(std::uint32_t roleSet);
std::string blockClass(std::uint32_t roleSet);

// The CSS text (without the <style> tags) for the role sets the body uses.
std::string htmlStyleBlock(const HtmlTheme& light, const HtmlTheme& dark, std::span<const std::uint32_t> spanSets,
                           std::span<const std::uint32_t> blockSets, const HtmlCallbacks& callbacks);

}  // namespace scribe
