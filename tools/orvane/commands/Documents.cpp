// orvane pack, unpack, assets and add-asset: notes, their packages and their images.

#include <filesystem>
#include <iostream>

#include "Fennel/Snippets.h"
#include "OrvaneCore/documents/AssetPlacement.h"
#include "OrvaneCore/documents/PackageAssets.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/PathOps.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/NoteEditor.h"

namespace orvane::cli {
namespace {

namespace path = platform::path;
using platform::URL;

// Packs notes, unpacks archives, reports where a note's images come from and stores new files for
// a note. addDocumentCommands binds the options of each command to an object that its run function
// reads later. The run functions return session.fail on an error; on success they pass JSON to
// session.answer and print a short text form unless session.json is set. Notes are reached through
// openNote, and access to images outside a package is judged through the workspace from
// workspaceFor. The small name functions here give the words used in the JSON.
std::string_view sourceName(const AttachmentSource& source) {
  if (source.isAsset()) return "asset";
  return source.foreignImage() == ForeignImage::remote ? "remote" : "embedded";
}

// Any case besides the first two is reported as restricted, so a new case would be too until it
// gets a branch.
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

// Gives the keys that runAssets merges into an image's entry. An asset of a package reads
// `bundled` or `missing` and may have no path; a file outside is named by its access.
Json resolutionJson(const AssetResolution& resolution) {
  if (const auto* bundled = resolution.bundledValue()) {
    Json json{{"resolution", bundled->present ? "bundled" : "missing"}};
    if (bundled->onDiskURL) json["path"] = bundled->onDiskURL->path();
    return json;
  }
  // A resolution without a bundled value is taken to hold a file access, which is dereferenced
  // unchecked.
  const FileAccess& access = *resolution.fileAccess();
  Json json{{"resolution", accessName(access.kind())}};
  // The key tells the reader what to do with the URL: a restricted one is what access must be
  // granted to, the others are where the image is or should be.
  json[access.kind() == FileAccess::Case::restricted ? "requestAccessTo" : "path"] = access.url().path();
  return json;
}

// `type` is a function, not a reference, so DocumentTypes is not called while the table below is
// being initialised.
struct PackageKind {
  const char* name;
  const DocumentType& (*type)();
};
// The names serve as the values of --as and as the default file extension. They must match the
// list given to oneOf in addDocumentCommands: runPack uses the entry it finds without a null
// check.
const PackageKind kPackageKinds[] = {
    {"textbundle", &DocumentTypes::textBundle},
    {"textpack", &DocumentTypes::textPack},
    {"nimbo", &DocumentTypes::nimbo},
};

struct PackCommand {
  std::string note;
  std::string as;
  // Empty means beside the note, under its name with the kind as extension.
  std::string out;
  bool force = false;
  std::string workspace;
};

// Settles and checks the destination first, then gathers the assets and writes, so a refused
// destination is reported before writeBundle is reached.
int runPack(const PackCommand& command, Session& session) {
  const PackageKind* kind = nullptr;
  for (const auto& k : kPackageKinds) {
    if (command.as == k.name) kind = &k;
  }
  auto opened = openNote(command.note);
  if (!opened) return session.fail(opened.error());
  auto& document = *opened;
  std::string notePath = document->fileURL()->path();
  // `Notes/Plan.md` packed as a textbundle goes to `Notes/Plan.textbundle`.
  std::string out = command.out.empty() ? path::appending(path::parent(notePath),
                                                          path::stem(path::lastComponent(notePath)) + "." + kind->name)
                                        : absolutePath(command.out);
  // Both paths are standardized before they are compared, so a spelling such as
  // `Notes/../Notes/Plan.textbundle` is still recognised as the note.
  out = path::fullStandardized(out);
  // This happens without --output when the note is itself a package of the requested kind, since
  // the default name is then its own. It stands before the --force check, so forcing does not get
  // past it.
  if (out == path::fullStandardized(notePath)) {
    return session.fail(ErrorCode::refused, "the package would replace the note itself: " + out, out);
  }
  if (platform::itemExistence(out) != platform::ItemExistence::none) {
    if (!command.force) return session.fail(ErrorCode::refused, out + " already exists (--force replaces it)", out);
    // Replacing is for an earlier package of the same kind: a folder or a note given by
    // mistake must not be swapped for a package.
    bool samekind = kind->type().identifier == DocumentTypes::textBundle().identifier
                        ? satchel::TextBundleWrapper::urlConformsToTextBundle(out)
                        : satchel::TextBundleWrapper::urlConformsToTextPack(out);
    if (!samekind) {
      return session.fail(ErrorCode::refused, out + " is not a " + kind->name + " package, so it is not replaced", out);
    }
  }

  PackageAssets assets;
  // A package needs no workspace here, so --workspace is not consulted for it. A plain note shows
  // files from outside itself, and those go through the workspace's access.
  if (document->isBundle()) {
    assets = packageAssets(*document, nullptr);
  } else {
    auto workspace = workspaceFor(command.workspace, *document);
    if (!workspace) return session.fail(workspace.error());
    assets = packageAssets(*document, &(*workspace)->assetAccess());
  }
  if (auto written = document->writeBundle(URL::fileURL(out), kind->type().identifier, assets.assets); !written) {
    return session.fail(ErrorCode::fileSystem, "cannot write " + out + " — " + written.error().describe(), out);
  }
  // A skipped image does not fail the command: its reference stays as written, and the answer
  // lists it with its line and reason.
  Json carried = Json::array(), skipped = Json::array();
  for (const auto& c : assets.carried) carried.push_back({{"reference", c.reference}, {"file", c.file}});
  for (const auto& s : assets.skipped) {
    skipped.push_back({{"reference", s.reference}, {"line", s.line}, {"reason", s.reason}});
    // Warnings go to stderr, so stdout holds just the package's path for a script to read.
    if (!session.json) std::cerr << "orvane: kept as written (" << s.reason << "): " << s.reference << '\n';
  }
  session.answer(Json{{"note", notePath},
                      {"package", out},
                      {"type", kind->type().identifier},
                      {"carried", carried},
                      {"skipped", skipped}});
  if (!session.json) std::cout << out << '\n';
  return kExitOK;
}

struct UnpackCommand {
  std::string package;
  std::string out;
};

// Makes the folder, resolves it, unpacks, then reads the result back as a TextBundle to describe
// it.
int runUnpack(const UnpackCommand& command, Session& session) {
  std::string package = absolutePath(command.package);
  // Anything but a file is turned away, a package that is a folder included, as there is nothing
  // to unpack.
  if (platform::itemExistence(package) != platform::ItemExistence::file) {
    return session.fail(ErrorCode::notFound, "no such archive: " + package, package);
  }
  std::string folder = absolutePath(command.out);
  // Has to come before the call to canonical, which fails for a path that does not exist.
  if (auto made = platform::createDirectories(folder, 0777); !made) {
    return session.fail(ErrorCode::fileSystem, "cannot create " + folder + " — " + made.error().message(), folder);
  }
  // Unpacking never replaces anything already in DIR, so a clash fails before a byte is written.
  // DIR may be reached through a symbolic link: the user named that folder.
  std::error_code error;
  // The overload with an error code reports a failure in `error` instead of throwing, so it can be
  // answered like the others.
  std::string real = std::filesystem::canonical(folder, error).string();
  if (error) return session.fail(ErrorCode::fileSystem, "cannot open " + folder + " — " + error.message(), folder);
  folder = real;
  auto unpacked = ZipManager::shared().unzipFile(package, folder);
  if (!unpacked) {
    return session.fail(ErrorCode::badArchive, "cannot unpack " + package + " — " + unpacked.error().describe(),
                        package);
  }
  // An archive can unpack well and still hold no TextBundle. That is an error too, but the
  // unpacked files stay where they are, and the message names the place.
  auto bundle = satchel::TextBundleWrapper::read(*unpacked);
  if (!bundle) {
    return session.fail(ErrorCode::badArchive,
                        "unpacked into " + *unpacked + ", but it is no TextBundle — " + bundle.error().describe(),
                        *unpacked);
  }
  auto assets = (*bundle)->assetsFileWrapper()->fileWrappers().size();
  session.answer(Json{{"package", package},
                      {"folder", *unpacked},
                      {"textFile", (*bundle)->textFileName()},
                      {"assets", assets},
                      {"creatorIdentifier", (*bundle)->creatorIdentifier()}});
  if (!session.json) std::cout << *unpacked << '\n';
  return kExitOK;
}

// Shared by two commands: add-asset alone fills `file`, and assets alone fills `cleanup` and
// `yes`.
struct NoteCommand {
  std::string note;
  std::string file;
  std::string workspace;
  bool cleanup = false;
  bool yes = false;
};

int runAssets(const NoteCommand& command, Session& session) {
  // Cleanup is a separate path that takes no workspace, which is why the parser refuses the two
  // options together.
  if (command.cleanup) return runAssetsCleanup(command.note, command.yes, session);
  auto document = openNote(command.note);
  if (!document) return session.fail(document.error());
  auto workspace = workspaceFor(command.workspace, **document);
  if (!workspace) return session.fail(workspace.error());
  Json list = Json::array();
  for (const auto& reference : imageReferences((*document)->string())) {
    auto source = AttachmentSource::fromMarkdown(reference.destination);
    Json item{{"reference", reference.destination}, {"line", reference.line}, {"source", sourceName(source)}};
    // Remote and embedded images have no asset path, so their entry ends with `source` and gets
    // neither a resolution nor an error.
    if (const AssetPath* assetPath = source.assetPath()) {
      auto resolution = (*document)->resolveAsset(*assetPath, &(*workspace)->assetAccess());
      if (resolution) {
        item.update(resolutionJson(*resolution));
      } else {
        // One asset that cannot be resolved is noted in its own entry, and the rest of the list
        // still follows.
        item["error"] = resolution.error().describe();
      }
    }
    list.push_back(std::move(item));
  }
  // `list` is copied into the answer and not moved, because the text output below reads it again.
  session.answer(
      Json{{"note", (*document)->fileURL()->path()}, {"workspace", (*workspace)->rootURL().path()}, {"images", list}});
  if (session.json) return kExitOK;
  for (const auto& item : list) {
    std::cout << item["line"].get<std::size_t>() << ": " << item["reference"].get<std::string>() << "  ";
    if (item.contains("resolution")) {
      std::cout << item["resolution"].get<std::string>();
      if (item.contains("path")) std::cout << "  " << item["path"].get<std::string>();
      if (item.contains("requestAccessTo"))
        std::cout << "  (grant " << item["requestAccessTo"].get<std::string>() << ")";
    } else {
      // Without a resolution, the line shows the error if there is one and the source otherwise,
      // so an image from the web reads `remote`.
      std::cout << item.value("error", item["source"].get<std::string>());
    }
    std::cout << '\n';
  }
  return kExitOK;
}

// Checks the file, lets addAssetAt decide where it goes, saves the note if it is a package, and
// turns the placement into Markdown or a reason for refusal.
int runAddAsset(const NoteCommand& command, Session& session) {
  auto opened = openNote(command.note);
  if (!opened) return session.fail(opened.error());
  auto& document = *opened;
  std::string filePath = absolutePath(command.file);
  auto file = CanonicalFileURL::fromURL(URL::fileURL(filePath));
  // Folders are tested first to get a message of their own; the next check would call them
  // missing.
  if (file && fileAtURL(*file) == FileExistence::directoryExists) {
    return session.fail(ErrorCode::refused, filePath + " is a folder; add-asset takes one file", filePath);
  }
  // `file` is also empty when the path could not be made canonical, which is reported the same
  // way.
  if (!file || fileAtURL(*file) != FileExistence::fileExists) {
    return session.fail(ErrorCode::notFound, "no such file: " + filePath, filePath);
  }
  auto workspace = workspaceFor(command.workspace, *document);
  if (!workspace) return session.fail(workspace.error());
  auto placed = addAssetAt(**workspace, *file, *document);
  if (!placed) {
    return session.fail(ErrorCode::fileSystem, "cannot read " + file->path() + " — " + placed.error().describe(),
                        file->path());
  }
  // A package keeps its new asset only once the package is saved.
  if (document->isBundle()) {
    // Saves over the package's own URL in its present type. A plain note is not written: the user
    // gets the Markdown to insert.
    if (auto written = document->coreWrite(*document->fileURL(), document->fileType()); !written) {
      return session.fail(ErrorCode::fileSystem,
                          "cannot save " + document->fileURL()->path() + " — " + written.error().describe(),
                          document->fileURL()->path());
    }
  }
  const auto* notStored = std::get_if<AssetPlacement::NotStored>(&placed->value);
  // The file's name without its extension becomes the image's description: `Beds.png` is described
  // as `Beds`.
  std::string markdown = fennel::markdownImage(path::stem(file->filename()), placed->assetPath(), std::nullopt);
  const auto* stored = std::get_if<AssetPlacement::Stored>(&placed->value);
  // A stored file that was already there is named `reused`; any other placement goes by its own
  // case name.
  Json json{{"note", document->fileURL()->path()},
            {"file", file->path()},
            {"placement", stored && stored->reused ? std::string_view("reused") : placed->caseName()},
            {"assetPath", placed->assetPath()}};
  // `at` is given for a stored file and for one left in place, so it is absent when nothing was
  // stored.
  if (stored) json["at"] = stored->at.path();
  if (const auto* l = std::get_if<AssetPlacement::LeftInPlace>(&placed->value)) json["at"] = l->at.path();
  if (!notStored) {
    json["markdown"] = markdown;
    session.answer(std::move(json));
    if (!session.json) std::cout << markdown << '\n';
    return kExitOK;
  }
  json["reason"] = notStored->reason.caseName();
  std::string why(notStored->reason.caseName());
  // A missing grant is the one reason the user can act on at once, so the folder goes into the
  // JSON and the command to grant it into the message.
  if (const auto* folder = std::get_if<AssetNotStoredReason::FolderNotGranted>(&notStored->reason.value)) {
    json["requestAccessTo"] = folder->folder.path();
    why += " (orvane grant add " + folder->folder.path() + ")";
  }
  // Both calls are needed: the answer carries the placement and its reason, and the failure
  // supplies the message and exit status.
  session.answer(std::move(json));
  return session.fail(ErrorCode::notStored, "not stored: " + why, file->path());
}

}  // namespace

void addDocumentCommands(CommandLine& cli) {
  // Parsing writes into this object after the function has returned, so the callback shares its
  // ownership. The commands below do the same with objects of their own.
  auto pack = std::make_shared<PackCommand>();
  CLI::App* command = cli.add(cli.root(), "pack", "The note and the images it shows, as a package.",
                              [pack](Session& session) { return runPack(*pack, session); });
  command->add_option("NOTE", pack->note, "The note")->required();
  oneOf(command->add_option("--as", pack->as, "The kind of package")->required(), {"textbundle", "textpack", "nimbo"});
  command->add_option("-o,--output", pack->out, "Where to write it (default: beside the note)")->type_name("OUT");
  command->add_flag("--force", pack->force, "Replace an earlier package of the same kind");
  command->add_option("--workspace", pack->workspace, "Judge image access in this folder (default: the note's)")
      ->type_name("DIR");

  auto unpack = std::make_shared<UnpackCommand>();
  command = cli.add(cli.root(), "unpack", "A TextPack or nimbo archive into a folder; never replaces anything there.",
                    [unpack](Session& session) { return runUnpack(*unpack, session); });
  command->add_option("PACKAGE", unpack->package, "The archive")->required();
  // Required, unlike the output of pack: there is no default folder to unpack into.
  command->add_option("-o,--output", unpack->out, "The folder to unpack into")->required()->type_name("DIR");

  auto assets = std::make_shared<NoteCommand>();
  command = cli.add(cli.root(), "assets", "Each image of the note: available, missing, or restricted; with --cleanup, the package assets no "
                                 "text uses.",
                    [assets](Session& session) { return runAssets(*assets, session); });
  command->add_option("NOTE", assets->note, "The note or package")->required();
  auto* workspace = command->add_option("--workspace", assets->workspace,
                                        "Judge access in this folder (default: the note's)")
                        ->type_name("DIR");
  auto* cleanup = command->add_flag("--cleanup", assets->cleanup,
                                    "Packages: list the assets no text uses (removes them with --yes)");
  // runAssetsCleanup receives no workspace, so a folder given with --cleanup would be silently
  // ignored without this rule.
  cleanup->excludes(workspace);
  // --yes has no meaning for the plain listing, so it is refused there; with --cleanup it turns
  // listing into removal.
  command->add_flag("--yes", assets->yes, "With --cleanup: remove them")->needs(cleanup);

  // A second NoteCommand, separate from the one for assets, so the two commands' options do not
  // write into the same fields.
  auto add = std::make_shared<NoteCommand>();
  command = cli.add(cli.root(), "add-asset", "Store FILE by the asset-folder rule and print its Markdown.",
                    [add](Session& session) { return runAddAsset(*add, session); });
  command->add_option("NOTE", add->note, "The note or package")->required();
  command->add_option("FILE", add->file, "The file to add (a folder is refused: insert links one)")->required();
  command->add_option("--workspace", add->workspace, "The workspace folder (default: the note's)")->type_name("DIR");
}

}  // namespace orvane::cli
