#include "Fennel/Snippets.h"

#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Utf8.h"

namespace fennel {

namespace {

std::string inlineLink(bool embed, std::string_view label, std::string_view url,
                       std::optional<std::string_view> title) {
  std::string out;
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

bool canBeAutolink(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
  if (!internal::isAsciiAlpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (!(internal::isAsciiAlnum(c) || c == '+' || c == '.' || c == '-')) return false;
  }
  for (char ch : url) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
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
  if (!label && !title && canBeAutolink(url)) return "<" + std::string(url) + ">";
  return inlineLink(false, label.value_or(url), url, title);
}

std::string markdownFile(std::string_view label, std::string_view url, bool preview) {
  return inlineLink(preview, label, url, std::nullopt);
}

std::string markdownImage(std::optional<std::string_view> label, std::string_view url,
                          std::optional<std::string_view> title) {
  return inlineLink(true, label.value_or(""), url, title);
}

}  // namespace fennel
