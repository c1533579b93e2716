/*
 * Works out which files have to travel with a note when it is put into a package. The Markdown is
 * parsed for images, each destination is resolved through the document, and the outcome is either
 * a stored asset or a skipped entry with its line and reason. One bad image therefore does not
 * stop the rest.
 */
#include "OrvaneCore/documents/PackageAssets.h"

#include <algorithm>
#include <map>

#include "Fennel/AST.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "Platform/PathOps.h"

namespace orvane {

std::vector<ImageReference> imageReferences(std::string_view markdown) {
  std::vector<ImageReference> references;
  auto ast = fennel::AST::fromMarkdown(std::string(markdown));
  // Text that cannot be parsed gives the same empty list as a note without images.
  if (!ast) return references;
  auto nodes = ast->nodes();
  std::size_t line = 1, counted = 0;
  for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
    const fennel::Node& node = nodes[i];
    if (node.kind != fennel::NodeKind::image) continue;
    std::string destination;
    if (node.has(fennel::NodeFlag::reference)) {
      const auto& details = ast->details(i);
      // In the short form ![cat] the label is empty, so the image's own content serves as the
      // label. Images without a matching definition are left out.
      std::string_view label = ast->source(details.label.empty() ? node.content : details.label);
      auto definition = ast->referenceDefinition(label);
      if (!definition) continue;
      destination = ast->destination(*definition);
    } else {
      destination = ast->destination(i);
    }
    // Counting goes on from the previous image, so the text is scanned once. This relies on images
    // coming in text order.
    for (; counted < node.range.begin && counted < markdown.size(); ++counted) line += markdown[counted] == '\n';
    references.push_back({std::move(destination), line});
  }
  return references;
}

namespace {

std::string accessReason(FileAccess::Case c) {
  return c == FileAccess::Case::missing ? "missing" : "restricted";
}

}  // namespace

PackageAssets packageAssets(MarkdownCoreDocument& document, AssetAccess* access) {
  PackageAssets out;
  // A package's assets are all taken from its wrappers, whether or not the text mentions them.
  if (document.isBundle()) {
    for (const auto& asset : document.assetsFileWrappers()) {
      std::string assetPath = platform::path::appending("assets", asset->filename());
      out.assets.emplace_back(assetPath, asset);
      out.carried.push_back({assetPath, asset->filename()});
    }
    return out;
  }
  // One wrapper per file, so a file named by two references is stored once.
  std::map<std::string, std::shared_ptr<platform::FileWrapper>> byFile;
  for (const auto& reference : imageReferences(document.string())) {
    auto skip = [&](std::string why) {
      out.skipped.push_back({reference.destination, reference.line, std::move(why)});
    };
    auto source = AttachmentSource::fromMarkdown(reference.destination);
    const AssetPath* assetPath = source.assetPath();
    if (!assetPath) {
      skip(source.foreignImage() == ForeignImage::remote ? "remote" : "embedded");
      continue;
    }
    auto resolution = document.resolveAsset(*assetPath, access);
    if (!resolution) {
      skip(resolution.error().describe());
      continue;
    }
    const FileAccess& fileAccess = *resolution->fileAccess();
    if (fileAccess.kind() != FileAccess::Case::available) {
      skip(accessReason(fileAccess.kind()));
      continue;
    }
    if (fileAtURL(fileAccess.url()) != FileExistence::fileExists) {
      skip("not a file");
      continue;
    }
    // Looking up a new file inserts an empty entry. If reading fails it stays empty, so the next
    // reference to that file tries again.
    auto& wrapper = byFile[fileAccess.url().id()];
    if (!wrapper) {
      auto contents = document.fileWrapperTo(*assetPath, access);
      if (!contents || !*contents) {
        skip(contents ? "unreadable" : contents.error().describe());
        continue;
      }
      wrapper = *contents;
    }
    bool listed = std::any_of(out.assets.begin(), out.assets.end(),
                              [&](const auto& c) { return c.first == assetPath->rawValue(); });
    // A path already listed is not added twice, while different paths to one file share its
    // wrapper.
    if (listed) continue;
    out.assets.emplace_back(assetPath->rawValue(), wrapper);
    out.carried.push_back({reference.destination, fileAccess.url().path()});
  }
  return out;
}

}  // namespace orvane
