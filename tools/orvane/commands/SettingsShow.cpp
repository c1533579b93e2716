// orvane settings show PATH: what the entry settings store keeps for an item.

#include <iostream>

#include <fmt/format.h>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/entries/SortOrderPayload.h"
#include "Platform/Text.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {
namespace {

// Shows a stored value in the clearest form its bytes allow: decoded fields for the sort order and
// the filter, else text, else hex. A payload that does not decode is not an error; it falls
// through to the text and hex forms. Presentation.cpp has a function of the same name, private to
// it, so a change here does not reach that one.
Json valueJson(const std::string& key, const SettingBytes& bytes) {
  if (key == kSortOrderSettingKey) {
    if (auto order = decodeSortOrderPayload(bytes)) {
      return {{"key", rawValue(order->key)}, {"direction", rawValue(order->direction)},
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
  for (auto byte : bytes) hex += fmt::format("{:02x}", byte);
  return {{"hex", hex}};
}

}  // namespace

int runSettings(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {});
  // The count is tested first, so the two positions can be read without a further check. A wrong
  // form throws, while later problems are returned through fail().
  if (arguments.positional().size() != 2 || arguments.positional()[0] != "show") throw UsageError{"expected show PATH"};
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(arguments.positional()[1]));
  if (!url) return fail("not a usable path: " + arguments.positional()[1]);
  // Read-only: showing a record must not create the database or change anything in it.
  auto opened = EntrySettingsStore::openForReading(EntrySettingsStore::productionDatabasePath(),
                                                   [] { return std::chrono::system_clock::now(); });
  std::shared_ptr<EntrySettingsStore> store;
  if (opened) {
    // Three outcomes: the database opened, there is no file yet and an empty store takes its
    // place, or it could not be opened and the command fails.
    store = *opened;
  } else if (opened.error().isNoSuchFile()) {
    store = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });  // nothing stored yet
  } else {
    return fail(opened.error().describe());
  }
  auto inspection = store->inspect(*url);
  if (!inspection) return fail(inspection.error().describe());

  Json json{{"path", url->path()},
            {"kind", inspection->kind == EntryKind::folder ? "folder" : "file"},
            {"lookup", std::string(inspection->lookup.caseName())},
            {"database", store->isInMemory() ? std::string("(in memory)") : store->databasePath()}};
  if (inspection->record) {
    const auto& r = *inspection->record;
    // A missing volume or inode is written as null, so a reader of the JSON finds the same fields
    // in each record.
    json["record"] = {{"canonicalPath", r.canonicalPath},
                      {"volume", r.volume ? Json(*r.volume) : Json(nullptr)},
                      {"inode", r.inode ? Json(*r.inode) : Json(nullptr)},
                      {"kind", r.kind == EntryKind::folder ? "folder" : "file"},
                      {"lastSeen", isoDate(r.lastSeen)}};
  } else {
    json["record"] = nullptr;
  }
  Json settings = Json::object();
  for (const auto& [key, bytes] : inspection->settings) settings[key] = valueJson(key, bytes);
  json["settings"] = settings;
  // The JSON form is complete and returns here. The text below leaves out the database, volume and
  // inode.
  if (arguments.flag("json")) {
    printJson(json);
    return kExitOK;
  }
  std::cout << json["path"].get<std::string>() << "  (" << json["kind"].get<std::string>() << ", "
            << json["lookup"].get<std::string>() << ")\n";
  // Without a record the text ends here and does not list settings; the JSON has the settings
  // object either way.
  if (!inspection->record) {
    std::cout << "no record\n";
    return kExitOK;
  }
  std::cout << "record: " << inspection->record->canonicalPath << ", last seen " << isoDate(inspection->record->lastSeen)
            << '\n';
  // dump() keeps each value on one line and puts quotes around strings, so a text value can be
  // told from a decoded object.
  for (const auto& [key, value] : settings.items()) std::cout << "  " << key << " = " << value.dump() << '\n';
  return kExitOK;
}

}  // namespace orvane::cli
