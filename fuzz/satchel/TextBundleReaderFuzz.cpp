// The TextBundle reader on arbitrary folder contents: info.json and the layout around it.
//
// Input: records separated by the byte 0xFE. The first record is info.json; each further
// record is "path\x01contents" for a file or "path" alone for a folder, the path split at
// "/". The package built from them is read, its assets are looked up and added to, and the
// package it writes back must read again with the same text and information.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileWrapper.h"
#include "Platform/Log.h"
#include "Satchel/TextBundleWrapper.h"
#include "fuzz/QuietLogs.h"

namespace {

using orvane::platform::FileWrapper;
using satchel::TextBundleWrapper;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    parts.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Places an item at `path` below `root`, making folders on the way; invalid names and paths
// through files are skipped, as no file system could hold them either.
void place(const std::shared_ptr<FileWrapper>& root, std::string_view path,
           std::shared_ptr<FileWrapper> item) {
  auto components = split(path, '/');
  auto folder = root;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    std::string name(components[i]);
    if (!orvane::platform::isValidFileName(name)) return;
    auto next = folder->fileWrapper(name);
    if (!next) {
      next = FileWrapper::makeDirectory();
      if (!folder->setFileWrapper(name, next)) return;
    }
    if (!next->isDirectory()) return;
    folder = next;
  }
  (void)folder->setFileWrapper(std::string(components.back()), std::move(item));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::fuzz::silenceLogs();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto records = split(input, '\xFE');
  if (records.size() > 64) return 0;  // layouts, not folder floods, are the point here

  auto root = FileWrapper::makeDirectory();
  (void)root->setFileWrapper("info.json", FileWrapper::makeRegularFile(std::string(records[0])));
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < records.size(); ++i) {
    std::string_view record = records[i];
    std::size_t marker = record.find('\x01');
    std::string_view path = record.substr(0, marker);
    paths.emplace_back(path);
    if (marker == std::string_view::npos) {
      place(root, path, FileWrapper::makeDirectory());
    } else {
      place(root, path, FileWrapper::makeRegularFile(std::string(record.substr(marker + 1))));
    }
  }

  auto bundle = TextBundleWrapper::fromFileWrapper(root, "fuzz.textbundle");
  if (!bundle) return 0;
  for (const auto& path : paths) {
    (void)(*bundle)->assetFileWrapperAtPath(path);
    (void)(*bundle)->assetFileWrapperNamed(path);
  }
  if (!paths.empty()) {
    auto asset = FileWrapper::makeRegularFile("asset", paths.back());
    (void)(*bundle)->insertAssetFileWrapper(asset);
  }

  auto again = TextBundleWrapper::fromFileWrapper((*bundle)->fileWrapper(), "fuzz.textbundle");
  if (!again) std::abort();
  const auto& a = **bundle;
  const auto& b = **again;
  if (a.text() != b.text() || a.textFileName() != b.textFileName() || a.type() != b.type() ||
      a.transient() != b.transient() || a.creatorIdentifier() != b.creatorIdentifier() ||
      a.creatorURL() != b.creatorURL() || a.sourceURL() != b.sourceURL() ||
      a.additionalInfo() != b.additionalInfo() || b.version() != TextBundleWrapper::kVersion) {
    std::abort();
  }
  return 0;
}
