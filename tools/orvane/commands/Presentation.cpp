// orvane presentation [show | set KEY VALUE] and orvane settings show PATH: the
// application-wide presentation in the user defaults, and what the entry settings store
// keeps for an item.

#include <iostream>

#include <fmt/format.h>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/entries/SortOrderPayload.h"
#include "OrvaneCore/workspace/WorkspacePresentation.h"
#include "Platform/Text.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {
namespace {

// The user-default keys, in the order the settings list them.
Json presentationJson(const WorkspacePresentation& p) {
  // These names are written again by hand in kKeys. A key added there but not here could be set
  // and yet would be missing from the answer that set gives.
  return {{"showsFileExtensions", p.showsFileExtensions},
          {"workspaceSortKey", rawValue(p.sortOrder.key)},
          {"workspaceSortDirection", rawValue(p.sortOrder.direction)},
          {"workspaceGroupsFoldersFirst", p.sortOrder.groupsFoldersFirst},
          {"workspaceVisibleDocuments", rawValue(p.permanentFilter.visibleDocuments)},
          {"workspaceShowsHiddenFiles", p.permanentFilter.includesHiddenFiles}};
}

// Has to be defined before kKeys, whose entries copy it while the file's globals are initialized
// in order.
const std::vector<std::string> kBooleans{"true", "false", "yes", "no", "1", "0"};

// One key that set accepts. `values` lists each word it takes, and `apply` writes the word into a
// single field of the presentation it is handed; it stores nothing itself.
struct Key {
  const char* name;
  std::vector<std::string> values;
  void (*apply)(WorkspacePresentation& p, const std::string& value);
};

// Anything but the three true words reads as false, so this relies on the value having been
// matched against kBooleans first. A new word for true must be added in both places. Case counts:
// "TRUE" is not in the list.
bool parseBool(const std::string& value) {
  return value == "true" || value == "yes" || value == "1";
}

// The enum entries dereference the parsed value without a check, so each word in a `values` list
// must be one that the matching FromRawValue function knows. setPresentation compares the value
// with the list before it calls `apply`, which is what makes the dereference valid.
const Key kKeys[] = {
    {"showsFileExtensions", kBooleans, [](auto& p, const auto& v) { p.showsFileExtensions = parseBool(v); }},
    {"workspaceSortKey",
     {"name", "creationDate", "modificationDate", "kind"},
     [](auto& p, const auto& v) { p.sortOrder.key = *sortKeyFromRawValue(v); }},
    {"workspaceSortDirection",
     {"ascending", "descending"},
     [](auto& p, const auto& v) { p.sortOrder.direction = *sortDirectionFromRawValue(v); }},
    {"workspaceGroupsFoldersFirst", kBooleans,
     [](auto& p, const auto& v) { p.sortOrder.groupsFoldersFirst = parseBool(v); }},
    {"workspaceVisibleDocuments",
     {"everything", "markdownOnly", "markdownAndImages"},
     [](auto& p, const auto& v) { p.permanentFilter.visibleDocuments = *visibleDocumentsFromRawValue(v); }},
    {"workspaceShowsHiddenFiles", kBooleans,
     [](auto& p, const auto& v) { p.permanentFilter.includesHiddenFiles = parseBool(v); }},
};

int showPresentation(Session& session) {
  // Asks the shared settings each time it runs, so when setPresentation ends here the output shows
  // the values after the save, not the ones typed.
  Json json = presentationJson(WorkspacePresentationSettings::shared().current());
  if (!session.json) {
    for (const auto& [key, value] : json.items()) {
      // Strings are taken out of the JSON because dump() would put quotes around them: the line
      // reads workspaceSortKey name, not workspaceSortKey "name". Booleans go through dump() and
      // print as true or false.
      std::cout << key << ' ' << (value.is_string() ? value.get<std::string>() : value.dump()) << '\n';
    }
  }
  session.answer(std::move(json));
  return kExitOK;
}

struct SetCommand {
  std::string key;
  std::string value;
};

int setPresentation(const SetCommand& command, Session& session) {
  for (const auto& key : kKeys) {
    if (command.key != key.name) continue;
    // The value can only be checked once the key is known, so it happens here and not in the
    // parser. For workspaceSortKey, "size" is answered with "workspaceSortKey takes name,
    // creationDate, modificationDate, kind, not 'size'", and nothing is saved.
    if (std::find(key.values.begin(), key.values.end(), command.value) == key.values.end()) {
      return session.usage(fmt::format("{} takes {}, not '{}'", key.name, fmt::join(key.values, ", "), command.value));
    }
    auto& settings = WorkspacePresentationSettings::shared();
    // Works on a copy of the whole presentation and changes one field, so the other five values
    // are saved back as they were read.
    WorkspacePresentation presentation = settings.current();
    key.apply(presentation, command.value);
    settings.saveAndBroadcast(presentation);
    return showPresentation(session);
  }
  return kExitUsage;  // the key was checked when parsed
}

// Tries the most telling form first: the decoded fields for the two known keys, then plain text,
// then hex. A known key whose payload does not decode falls through to the last two, so damaged
// bytes are still shown rather than dropped.
Json valueJson(const std::string& key, const SettingBytes& bytes) {
  if (key == kSortOrderSettingKey) {
    if (auto order = decodeSortOrderPayload(bytes)) {
      return {{"key", rawValue(order->key)},
              {"direction", rawValue(order->direction)},
              {"groupsFoldersFirst", order->groupsFoldersFirst}};
    }
  } else if (key == kPermanentFilterSettingKey) {
    if (auto filter = decodePermanentFilterPayload(bytes)) {
      return {{"visibleDocuments", rawValue(filter->visibleDocuments)},
              {"includesHiddenFiles", filter->includesHiddenFiles}};
    }
  }
  std::string text(bytes.begin(), bytes.end());
  if (platform::isValidUtf8(text)) return text;
  std::string hex;
  // Two digits for each byte, zero-padded, so the string can be split back into bytes: 0xff 0x0a
  // becomes "ff0a".
  for (auto byte : bytes) hex += fmt::format("{:02x}", byte);
  return {{"hex", hex}};
}

int showSettings(const std::string& argument, Session& session) {
  auto path = existingItem(argument);
  if (!path) return session.fail(path.error());
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(*path));
  if (!url) return session.fail(ErrorCode::notFound, "not a usable path: " + *path, *path);
  // Read-only: showing a record must not create the database or change anything in it.
  auto now = [] { return std::chrono::system_clock::now(); };
  auto opened = EntrySettingsStore::openForReading(EntrySettingsStore::productionDatabasePath(), now);
  std::shared_ptr<EntrySettingsStore> store;
  if (opened) {
    store = *opened;
  } else if (opened.error().isNoSuchFile()) {
    // An empty store lets the code below run unchanged when there is no database file. Any other
    // error in opening is a failure, so a database that cannot be read is not mistaken for an
    // empty one.
    store = EntrySettingsStore::inMemory(now);  // nothing stored yet
  } else {
    return session.fail(ErrorCode::fileSystem, opened.error().describe(), EntrySettingsStore::productionDatabasePath());
  }
  // A successful inspection may still hold no record; that is an answer, not an error.
  auto inspection = store->inspect(*url);
  if (!inspection) return session.fail(ErrorCode::fileSystem, inspection.error().describe(), url->path());

  Json json{{"path", url->path()},
            {"kind", inspection->kind == EntryKind::folder ? "folder" : "file"},
            {"lookup", std::string(inspection->lookup.caseName())},
            {"database", store->isInMemory() ? std::string("(in memory)") : store->databasePath()}};
  if (inspection->record) {
    const auto& r = *inspection->record;
    // The volume and inode are optional and become null when absent, so the fields are present in
    // each record. This kind is the one recorded, while the kind at the top level comes from the
    // inspection itself.
    json["record"] = {{"canonicalPath", r.canonicalPath},
                      {"volume", r.volume ? Json(*r.volume) : Json(nullptr)},
                      {"inode", r.inode ? Json(*r.inode) : Json(nullptr)},
                      {"kind", r.kind == EntryKind::folder ? "folder" : "file"},
                      {"lastSeen", isoDate(r.lastSeen)}};
  } else {
    json["record"] = nullptr;
  }
  // Kept apart from `json`, which gets a copy, because the text output below walks it again.
  Json settings = Json::object();
  for (const auto& [key, bytes] : inspection->settings) settings[key] = valueJson(key, bytes);
  json["settings"] = settings;
  // Has to come before the answer, which moves `json` away.
  if (!session.json) {
    std::cout << url->path() << "  (" << json["kind"].get<std::string>() << ", " << json["lookup"].get<std::string>()
              << ")\n";
    if (!inspection->record) {
      std::cout << "no record\n";
    } else {
      std::cout << "record: " << inspection->record->canonicalPath << ", last seen "
                << isoDate(inspection->record->lastSeen) << '\n';
      for (const auto& [key, value] : settings.items()) std::cout << "  " << key << " = " << value.dump() << '\n';
    }
  }
  session.answer(std::move(json));
  return kExitOK;
}

}  // namespace

// The parser fills the options after this function has returned. The shared pointers captured by
// the callbacks keep the strings alive until a command runs.
void addSettingsCommands(CommandLine& cli) {
  CLI::App* settings = cli.add(cli.root(), "settings", "What the entry settings store keeps.");
  auto path = std::make_shared<std::string>();
  cli.add(*settings, "show", "The stored record and settings of a file or folder.",
          [path](Session& session) { return showSettings(*path, session); })
      ->add_option("PATH", *path, "The file or folder")
      ->required();

  CLI::App* presentation =
      cli.add(cli.root(), "presentation", "The presentation of workspaces: file extensions, default order and filter.",
              [](Session& session) { return showPresentation(session); });
  // Zero subcommands are allowed, so a bare "orvane presentation" is valid and shows the values
  // through its own callback.
  presentation->require_subcommand(0, 1);
  cli.add(*presentation, "show", "The stored values.", [](Session& session) { return showPresentation(session); });
  auto set = std::make_shared<SetCommand>();
  CLI::App* setCommand = cli.add(*presentation, "set", "Store one value.",
                                 [set](Session& session) { return setPresentation(*set, session); });
  std::vector<std::string> keys;
  for (const auto& key : kKeys) keys.push_back(key.name);
  // Limits KEY to the names in kKeys, which is why setPresentation expects to find its key. VALUE
  // stays free here, as the words it may take depend on KEY.
  oneOf(setCommand->add_option("KEY", set->key, "The key")->required(), keys);
  setCommand->add_option("VALUE", set->value, "Its value")->required();
}

}  // namespace orvane::cli
