#pragma once
// Markdown for links, images, files and reference definitions that the editor inserts. Each
// snippet parses back (AST.h) to the same label, destination and title: brackets, backslashes
// and characters that would start inline syntax are escaped in labels; a destination is
// written bare when it can be and in angle brackets otherwise; titles are double-quoted.
// Line ends in labels and titles become spaces (they cannot hold blank lines).
//
// Embeds: "![label](url)" shows its target in the note (an image, or a preview of any other
// file or page); "[label](url)" is a plain link. That is what `preview` chooses.
//
// Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace fennel {

// "[label]: text". An empty label yields "[]: text", which is not a definition (a label
// needs a non-space character); the caller decides what to put there.
std::string referenceDefinition(std::string_view label, std::string_view text);

// A link to `url`: with a preview, an embed "![label](url "title")"; without, a link
// "[label](url "title")". Without label or title and without preview, an autolink "<url>"
// when the URL has a scheme and no spaces, else the URL is also the link text.
std::string markdownLink(std::optional<std::string_view> label, std::string_view url,
                         std::optional<std::string_view> title, bool preview);

// A file: "![label](url)" with a preview (PDFs, for instance), "[label](url)" without.
std::string markdownFile(std::string_view label, std::string_view url, bool preview);

// An image: "![label](url "title")"; the label is the alternative text.
std::string markdownImage(std::optional<std::string_view> label, std::string_view url,
                          std::optional<std::string_view> title);

// A link destination that reads back as `url`, for replacing one in place: bare when it can
// be, in angle brackets when `pointy` or when it must be. With `percentEncoded` (a note that
// writes its paths with %XX escapes) spaces and control characters are written as %XX
// rather than switching to angle brackets.
std::string linkDestination(std::string_view url, bool pointy, bool percentEncoded);

}  // namespace fennel
