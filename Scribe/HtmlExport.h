#pragma once
// The whole way from a note's text to an HTML document: parse, role runs, the styles of both
// themes, every mark hidden as a read-only view hides them, written by HtmlRenderer.

#include <optional>
#include <string>

#include "Scribe/HtmlRenderer.h"
#include "Scribe/StyleSheet.h"

namespace scribe {

// The note as one HTML document. No value for a text the parser refuses (over its size limit).
[[nodiscard]] std::optional<std::string> exportHtml(std::string markdown, const StyleSheet& light,
                                                    const StyleSheet& dark, const HtmlOptions& options);

}  // namespace scribe
