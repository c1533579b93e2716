#pragma once
// A note as one self-contained, safe HTML document, from its parse tree, role runs, hidden
// set and the resolved styles of a light and a dark theme. Pure: nothing is read from disk
// or the network; images and wiki links come through the caller's callbacks. HTML.md says
// what each construct becomes and why the document is safe to open.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"
#include "Scribe/Hiding.h"
#include "Scribe/StyleResolver.h"

namespace scribe {

// One theme's look: its values (page, bars, rules, borders) and the style of each role set
// of the runs, by the same index.
struct HtmlTheme {
  const StyleSheet& sheet;
  std::span<const ResolvedStyle* const> styles;
};

// The bytes of an image the caller allows the document to show, and their media type
// ("image/png"; only the types isDisplayableImageType accepts are shown).
struct HtmlImage {
  std::string mediaType;
  std::vector<std::uint8_t> bytes;
};

struct HtmlCallbacks {
  // The image a local reference (neither a web address nor a data URI) names, as written in
  // the note, when the caller's access rules let it be shown; none shows a placeholder.
  std::function<std::optional<HtmlImage>(std::string_view destination)> image;
  // The address a wiki link leads to (its target and anchor as written), or none for plain
  // text. Links to a heading of the note itself ([[#Heading]]) are resolved here.
  std::function<std::optional<std::string>(std::string_view target, std::string_view anchor)> wikiLink;
  // The CSS families to try after a theme's font name (fonts the name is an alias of);
  // the generic family is added after them.
  std::function<std::vector<std::string>(std::string_view fontName)> fontFamilies;
};

struct HtmlDocument {
  const fennel::AST& ast;
  const RoleRuns& runs;        // of `ast`, at byte offset 0
  const HiddenRanges& hidden;  // source ranges not shown
  HtmlTheme light;
  HtmlTheme dark;
};

struct HtmlOptions {
  std::string title;  // the document's <title>
  HtmlCallbacks callbacks;
};

// The whole document, UTF-8. The light theme applies unless the reader prefers dark
// (`prefers-color-scheme`). It holds no script, no event-handler attribute, no frame, no
// form and no link a browser would run; its Content-Security-Policy forbids everything but
// its own style block and data: images.
[[nodiscard]] std::string renderHtml(const HtmlDocument& document, const HtmlOptions& options);

}  // namespace scribe
