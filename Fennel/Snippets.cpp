/*
 * Assembles Markdown link text from pieces. The exported functions decide whether there is a "!",
 * what stands in for a missing label and whether an autolink will do; inlineLink then joins the
 * parts, while the internal helpers do the escaping.
 */
#include "Fennel/Snippets.h"

#include "Fennel/internal/LinkSyntax.h"

namespace fennel {

namespace {

std::string inlineLink(bool embed, std::string_view label, std::string_view url,
                       std::optional<std::string_view> title) {
  std::string out;
  // The 8 spare bytes hold "![](", ")" and a pair of angle brackets (7 in all); escapes or a title
  // may make the string grow past them.
  out.reserve(label.size() + url.size() + 8);
  if (embed) out.push_back('!');
  out.push_back('[');
  out += internal::escapeLinkText(label);
  out += "](";
  out += internal::formatLinkDestination(url);
  if (title) {
    out.push_back(' ');
    out += internal::formatLinkTitle(*title);
  }
  out.push_back(')');
  return out;
}

}  // namespace

std::string referenceDefinition(std::string_view label, std::string_view text) {
  std::string out = "[";
  out += internal::escapeLinkText(label);
  out += "]: ";
  out += internal::formatLinkDestination(text);
  return out;
}

std::string markdownLink(std::optional<std::string_view> label, std::string_view url,
                         std::optional<std::string_view> title, bool preview) {
  if (preview) return inlineLink(true, label.value_or(""), url, title);
  // A label that is present but empty does not count as missing: it goes on to inlineLink and
  // gives "[](url)".
  if (!label && !title && internal::canBeAutolink(url)) return "<" + std::string(url) + ">";
  return inlineLink(false, label.value_or(url), url, title);
}

std::string markdownFile(std::string_view label, std::string_view url, bool preview) {
  return inlineLink(preview, label, url, std::nullopt);
}

std::string markdownImage(std::optional<std::string_view> label, std::string_view url,
                          std::optional<std::string_view> title) {
  return inlineLink(true, label.value_or(""), url, title);
}

std::string linkDestination(std::string_view url, bool pointy, bool percentEncoded) {
  return internal::formatLinkDestination(url, pointy, percentEncoded);
}

}  // namespace fennel
