// orvane pack, unpack, assets and add-asset: notes, their packages and their images.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "Fennel/AST.h"
#include "Fennel/Snippets.h"
#include "OrvaneCore/documents/AssetPlacement.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/PathOps.h"
#include "Platform/TypeRegistry.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {
namespace {

namespace path = platform::path;
using platform::URL;

// An image reference of a note: its destination as a reader sees it, and its line.
struct ImageReference {
  std::string destination;
  std::size_t line = 0;
};

std::vector<ImageReference> imageReferences(const std::string& markdown) {
  std::vector<ImageReference> references;
  auto ast = fennel::AST::fromMarkdown(markdown);
  if (!ast) return references;
  auto nodes = ast->nodes();
  std::size_t line = 1, counted = 0;
  for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
    const fennel::Node& node = nodes[i];
    if (node.kind != fennel::NodeKind::image) continue;
    std::string destination;
    if (node.has(fennel::NodeFlag::reference)) {
      const auto& details = ast->details(i);
      std::string_view label = ast->source(details.label.empty() ? node.content : details.label);
      auto definition = ast->referenceDefinition(label);
      if (!definition) continue;  // not an image at all: plain text in brackets
      destination = ast->destination(*definition);
    } else {
      destination = ast->destination(i);
    }
    for (; counted < node.range.begin && counted < markdown.size(); ++counted)
      line += markdown[counted] == '\n';
    references.push_back({std::move(destination), line});
  }
  return references;
}

// Opens a note of any of the four formats as the type its extension names.
std::shared_ptr<MarkdownCoreDocument> openNote(const std::string& notePath) {
  auto url = CanonicalFileURL::fromURL(URL::fileURL(notePath));
  if (!url || fileAtURL(*url) == FileExistence::doesNotExist) {
    fail("no such note: " + notePath);
    return nullptr;
  }
  DocumentTypes::markdown();  // the note types are declared before the registry is asked
  std::string type =
      platform::TypeRegistry::shared().typeForExtension(url->url().pathExtension()).value_or("");
  auto document = MarkdownCoreDocument::make();
  if (auto read = document->readFromURL(url->url(), type); !read) {
    fail("cannot read " + notePath + " — " + read.error().describe());
    return nullptr;
  }
  return document;
}

// The workspace the note's assets are judged in: --workspace, else the note's folder. It is
// not activated: placement and access need its root and rule, not its tree.
std::shared_ptr<Workspace> workspaceFor(const Arguments& arguments,
                                        const MarkdownCoreDocument& document) {
  std::string folder = arguments.value("workspace").value_or(document.assetDirectoryURL()->path());
  auto plain = PlainFolder::fromFilePath(folder);
  if (!plain) {
    fail("not a folder (or a package): " + folder);
    return nullptr;
  }
  return Workspace::makeFolder(
      *plain, std::nullopt,
      Workspace::Parts::standard().withEntrySettings(
          EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); })));
}

std::string_view sourceName(const AttachmentSource& source) {
  if (source.isAsset()) return "asset";
  return source.foreignImage() == ForeignImage::remote ? "remote" : "embedded";
}

std::string_view accessName(FileAccess::Case c) {
  switch (c) {
    case FileAccess::Case::available:
      return "available";
    case FileAccess::Case::missing:
      return "missing";
    default:
      return "restricted";
  }
}

Json resolutionJson(const AssetResolution& resolution) {
  if (const auto* bundled = resolution.bundledValue()) {
    Json json{{"resolution", bundled->present ? "bundled" : "missing"}};
    if (bundled->onDiskURL) json["path"] = bundled->onDiskURL->path();
    return json;
  }
  const FileAccess& access = *resolution.fileAccess();
  Json json{{"resolution", accessName(access.kind())}};
  json[access.kind() == FileAccess::Case::restricted ? "requestAccessTo" : "path"] =
      access.url().path();
  return json;
}

struct PackageKind {
  const char* name;
  const DocumentType& (*type)();
};
const PackageKind kPackageKinds[] = {
    {"textbundle", &DocumentTypes::textBundle},
    {"textpack", &DocumentTypes::textPack},
    {"nimbo", &DocumentTypes::nimbo},
};

}  // namespace

int runPack(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json", "force"}, {"as", "o", "workspace"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one note"};
  auto as = arguments.value("as");
  if (!as) throw UsageError{"--as textbundle|textpack|nimbo is required"};
  const PackageKind* kind = nullptr;
  for (const auto& k : kPackageKinds) {
    if (*as == k.name) kind = &k;
  }
  if (!kind) throw UsageError{"--as takes textbundle, textpack or nimbo"};

  auto document = openNote(arguments.positional()[0]);
  if (!document) return kExitFailure;
  std::string notePath = document->fileURL()->path();
  std::string out = arguments.value("o").value_or(path::appending(
      path::parent(notePath), path::stem(path::lastComponent(notePath)) + "." + kind->name));
  if (!out.starts_with('/')) out = path::appending(std::filesystem::current_path().string(), out);
  out = path::fullStandardized(out);
  if (out == path::fullStandardized(notePath))
    return fail("the package would replace the note itself: " + out);
  if (platform::itemExistence(out) != platform::ItemExistence::none) {
    if (!arguments.flag("force")) return fail(out + " already exists (--force replaces it)");
    // Replacing is for an earlier package of the same kind: a folder or a note given by
    // mistake must not be swapped for a package.
    bool samekind = kind->type().identifier == DocumentTypes::textBundle().identifier
                        ? satchel::TextBundleWrapper::urlConformsToTextBundle(out)
                        : satchel::TextBundleWrapper::urlConformsToTextPack(out);
    if (!samekind) return fail(out + " is not a " + kind->name + " package, so it is not replaced");
  }

  // The assets to carry: a package's own, or the files a plain note's images name.
  std::vector<MarkdownCoreDocument::CarriedAsset> carried;
  Json carriedJson = Json::array(), skipped = Json::array();
  if (document->isBundle()) {
    for (const auto& asset : document->assetsFileWrappers()) {
      std::string assetPath = path::appending("assets", asset->filename());
      carried.emplace_back(assetPath, asset);
      carriedJson.push_back({{"reference", assetPath}, {"file", asset->filename()}});
    }
  } else {
    auto workspace = workspaceFor(arguments, *document);
    if (!workspace) return kExitFailure;
    // One wrapper per file, so a file named by two references is stored once.
    std::map<std::string, std::shared_ptr<platform::FileWrapper>> byFile;
    for (const auto& reference : imageReferences(document->string())) {
      auto source = AttachmentSource::fromMarkdown(reference.destination);
      const AssetPath* assetPath = source.assetPath();
      auto skip = [&](const std::string& why) {
        skipped.push_back(
            {{"reference", reference.destination}, {"line", reference.line}, {"reason", why}});
      };
      if (!assetPath) {
        skip(std::string(sourceName(source)));
        continue;
      }
      auto resolution = document->resolveAsset(*assetPath, &workspace->assetAccess());
      if (!resolution) {
        skip(resolution.error().describe());
        continue;
      }
      const FileAccess& access = *resolution->fileAccess();
      if (access.kind() != FileAccess::Case::available) {
        skip(std::string(accessName(access.kind())));
        continue;
      }
      if (fileAtURL(access.url()) != FileExistence::fileExists) {
        skip("not a file");
        continue;
      }
      auto& wrapper = byFile[access.url().id()];
      if (!wrapper) {
        auto contents = document->fileWrapperTo(*assetPath, &workspace->assetAccess());
        if (!contents || !*contents) {
          skip(contents ? "unreadable" : contents.error().describe());
          continue;
        }
        wrapper = *contents;
      }
      bool listed = std::any_of(carried.begin(), carried.end(),
                                [&](const auto& c) { return c.first == assetPath->rawValue(); });
      if (listed) continue;
      carried.emplace_back(assetPath->rawValue(), wrapper);
      carriedJson.push_back({{"reference", reference.destination}, {"file", access.url().path()}});
    }
  }

  if (auto written = document->writeBundle(URL::fileURL(out), kind->type().identifier, carried);
      !written) {
    return fail("cannot write " + out + " — " + written.error().describe());
  }
  if (arguments.flag("json")) {
    printJson(Json{{"note", notePath},
                   {"package", out},
                   {"type", kind->type().identifier},
                   {"carried", carriedJson},
                   {"skipped", skipped}});
  } else {
    std::cout << out << '\n';
    for (const auto& s : skipped) {
      std::cerr << "orvane: kept as written (" << s["reason"].get<std::string>()
                << "): " << s["reference"].get<std::string>() << '\n';
    }
  }
  return kExitOK;
}

int runUnpack(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"o"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one package"};
  auto out = arguments.value("o");
  if (!out) throw UsageError{"-o DIR is required"};
  const std::string& package = arguments.positional()[0];
  if (platform::itemExistence(package) != platform::ItemExistence::file)
    return fail("no such archive: " + package);
  if (auto made = platform::createDirectories(std::filesystem::absolute(*out).string(), 0777);
      !made) {
    return fail("cannot create " + *out + " — " + made.error().message());
  }
  // Unpacking never replaces anything already in DIR, so a clash fails before a byte is written.
  std::string folder = path::fullStandardized(std::filesystem::absolute(*out).string());
  auto unpacked = ZipManager::shared().unzipFile(package, folder);
  if (!unpacked) return fail("cannot unpack " + package + " — " + unpacked.error().describe());
  auto bundle = satchel::TextBundleWrapper::read(*unpacked);
  if (!bundle)
    return fail("unpacked into " + *unpacked + ", but it is no TextBundle — " +
                bundle.error().describe());
  auto assets = (*bundle)->assetsFileWrapper()->fileWrappers().size();
  if (arguments.flag("json")) {
    printJson(Json{{"package", package},
                   {"folder", *unpacked},
                   {"textFile", (*bundle)->textFileName()},
                   {"assets", assets},
                   {"creatorIdentifier", (*bundle)->creatorIdentifier()}});
  } else {
    std::cout << *unpacked << '\n';
  }
  return kExitOK;
}

int runAssets(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"workspace"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one note"};
  auto document = openNote(arguments.positional()[0]);
  if (!document) return kExitFailure;
  auto workspace = workspaceFor(arguments, *document);
  if (!workspace) return kExitFailure;
  Json list = Json::array();
  for (const auto& reference : imageReferences(document->string())) {
    auto source = AttachmentSource::fromMarkdown(reference.destination);
    Json item{{"reference", reference.destination},
              {"line", reference.line},
              {"source", sourceName(source)}};
    if (const AssetPath* assetPath = source.assetPath()) {
      auto resolution = document->resolveAsset(*assetPath, &workspace->assetAccess());
      if (resolution) {
        item.update(resolutionJson(*resolution));
      } else {
        item["error"] = resolution.error().describe();
      }
    }
    list.push_back(std::move(item));
  }
  if (arguments.flag("json")) {
    printJson(Json{{"note", document->fileURL()->path()},
                   {"workspace", workspace->rootURL().path()},
                   {"images", list}});
    return kExitOK;
  }
  for (const auto& item : list) {
    std::cout << item["line"].get<std::size_t>() << ": " << item["reference"].get<std::string>()
              << "  ";
    if (item.contains("resolution")) {
      std::cout << item["resolution"].get<std::string>();
      if (item.contains("path")) std::cout << "  " << item["path"].get<std::string>();
      if (item.contains("requestAccessTo"))
        std::cout << "  (grant " << item["requestAccessTo"].get<std::string>() << ")";
    } else {
      std::cout << item.value("error", item["source"].get<std::string>());
    }
    std::cout << '\n';
  }
  return kExitOK;
}

int runAddAsset(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"workspace"});
  if (arguments.positional().size() != 2) throw UsageError{"expected a note and a file"};
  auto document = openNote(arguments.positional()[0]);
  if (!document) return kExitFailure;
  auto file = CanonicalFileURL::fromURL(URL::fileURL(arguments.positional()[1]));
  if (!file || fileAtURL(*file) != FileExistence::fileExists) {
    return fail("no such file: " + arguments.positional()[1]);
  }
  auto workspace = workspaceFor(arguments, *document);
  if (!workspace) return kExitFailure;
  auto placed = addAssetAt(*workspace, *file, *document);
  if (!placed) return fail("cannot read " + file->path() + " — " + placed.error().describe());
  // A package keeps its new asset only once the package is saved.
  if (document->isBundle()) {
    auto written = document->coreWrite(*document->fileURL(), document->fileType());
    if (!written)
      return fail("cannot save " + document->fileURL()->path() + " — " +
                  written.error().describe());
  }
  const auto* notStored = std::get_if<AssetPlacement::NotStored>(&placed->value);
  std::string markdown =
      fennel::markdownImage(path::stem(file->filename()), placed->assetPath(), std::nullopt);
  if (arguments.flag("json")) {
    Json json{{"note", document->fileURL()->path()},
              {"file", file->path()},
              {"placement", placed->caseName()},
              {"assetPath", placed->assetPath()}};
    if (const auto* s = std::get_if<AssetPlacement::Stored>(&placed->value))
      json["at"] = s->at.path();
    if (const auto* l = std::get_if<AssetPlacement::LeftInPlace>(&placed->value))
      json["at"] = l->at.path();
    if (notStored) {
      json["reason"] = notStored->reason.caseName();
      if (const auto* folder =
              std::get_if<AssetNotStoredReason::FolderNotGranted>(&notStored->reason.value)) {
        json["requestAccessTo"] = folder->folder.path();
      }
    } else {
      json["markdown"] = markdown;
    }
    printJson(json);
  } else if (!notStored) {
    std::cout << markdown << '\n';
  }
  if (notStored) {
    std::string why(notStored->reason.caseName());
    if (const auto* folder =
            std::get_if<AssetNotStoredReason::FolderNotGranted>(&notStored->reason.value)) {
      why += " (orvane grant add " + folder->folder.path() + ")";
    }
    return fail("not stored: " + why);
  }
  return kExitOK;
}

}  // namespace orvane::cli
