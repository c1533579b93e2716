/*
 * Picks the directory for a document's assets and vets the names that may be appended to reach it.
 * Names are trimmed of ASCII and Unicode white space first, then refused if they are not one plain
 * component. A fixed subfolder name was vetted when it was made; a document title is vetted at
 * each lookup.
 */
#include "OrvaneCore/assets/AssetFolder.h"

namespace orvane {
namespace {

bool isWhiteSpaceOrLineBreakAt(std::string_view text, std::size_t at, std::size_t& length) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
    length = 1;
    return true;
  }
  // U+0085, U+00A0 and the U+2000 block's spaces and separators, U+3000, U+1680, U+202F, U+205F.
  auto matches = [&](std::string_view sequence) {
    // Near the end substr gives fewer bytes, so a cut-off sequence compares unequal instead of
    // being read past the text.
    if (text.substr(at, sequence.size()) == sequence) {
      length = sequence.size();
      return true;
    }
    return false;
  };
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (auto sequence : kSpaces) {
    if (matches(sequence)) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && isWhiteSpaceOrLineBreakAt(text, 0, length)) text.remove_prefix(length);
  // Trailing: find the last position that starts a space sequence reaching the end.
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    // The longest space sequence is 3 bytes, so a trailing one starts at most 3 back. It must also
    // reach the end: in "a b", 2 back finds the space, but its length of 1 stops short of "b", so
    // nothing is cut.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      std::size_t at = text.size() - back;
      if (isWhiteSpaceOrLineBreakAt(text, at, length) && at + length == text.size()) {
        text.remove_suffix(back);
        changed = true;
        break;
      }
    }
  }
  return text;
}

}  // namespace

std::optional<AssetFolderName> AssetFolderName::make(std::string_view text) {
  std::string_view name = trimmed(text);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // A slash would append more than one component, and a NUL would end the path early in C calls.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return AssetFolderName(std::string(name));
}

CanonicalFileURL AssetFolder::directoryForDocumentIn(const CanonicalFileURL& folder,
                                                     std::string_view title) const {
  switch (case_) {
    // The name is present here, since the only factory for this case requires one.
    case Case::subfolder: return folder.appendingComponent(name_->name(), true);
    case Case::besideDocument: return folder;
    case Case::subfolderNamedAfterDocument:
      // The check trims first, so a title of spaces alone, or " .. ", also falls back to the
      // document's folder.
      if (!AssetFolderName::make(title)) return folder;
      return folder.appendingComponent(title, true);
  }
  return folder;
}

}  // namespace orvane
