// orvane presentation [show | set KEY VALUE]: the application-wide presentation of
// workspaces in the user defaults.

#include <iostream>

#include "OrvaneCore/workspace/WorkspacePresentation.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {
namespace {

// The user-default keys, in the order the settings list them.
Json presentationJson(const WorkspacePresentation& p) {
  return {{"showsFileExtensions", p.showsFileExtensions},
          {"workspaceSortKey", rawValue(p.sortOrder.key)},
          {"workspaceSortDirection", rawValue(p.sortOrder.direction)},
          {"workspaceGroupsFoldersFirst", p.sortOrder.groupsFoldersFirst},
          {"workspaceVisibleDocuments", rawValue(p.permanentFilter.visibleDocuments)},
          {"workspaceShowsHiddenFiles", p.permanentFilter.includesHiddenFiles}};
}

bool parseBool(const std::string& key, const std::string& value) {
  if (value == "true" || value == "yes" || value == "1") return true;
  if (value == "false" || value == "no" || value == "0") return false;
  throw UsageError{key + " takes true or false, not '" + value + "'"};
}

template <class T>
T parseEnum(const std::string& key, const std::string& value,
            std::optional<T> (*parse)(std::string_view)) {
  if (auto parsed = parse(value)) return *parsed;
  throw UsageError{"unknown " + key + " value '" + value + "'"};
}

void apply(WorkspacePresentation& p, const std::string& key, const std::string& value) {
  if (key == "showsFileExtensions") {
    p.showsFileExtensions = parseBool(key, value);
  } else if (key == "workspaceSortKey") {
    p.sortOrder.key = parseEnum(key, value, sortKeyFromRawValue);
  } else if (key == "workspaceSortDirection") {
    p.sortOrder.direction = parseEnum(key, value, sortDirectionFromRawValue);
  } else if (key == "workspaceGroupsFoldersFirst") {
    p.sortOrder.groupsFoldersFirst = parseBool(key, value);
  } else if (key == "workspaceVisibleDocuments") {
    p.permanentFilter.visibleDocuments = parseEnum(key, value, visibleDocumentsFromRawValue);
  } else if (key == "workspaceShowsHiddenFiles") {
    p.permanentFilter.includesHiddenFiles = parseBool(key, value);
  } else {
    throw UsageError{"unknown key '" + key + "'"};
  }
}

}  // namespace

int runPresentation(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {});
  const auto& positional = arguments.positional();
  auto& settings = WorkspacePresentationSettings::shared();
  WorkspacePresentation presentation = settings.current();
  if (!positional.empty() && positional[0] == "set") {
    if (positional.size() != 3) throw UsageError{"expected set KEY VALUE"};
    apply(presentation, positional[1], positional[2]);
    settings.saveAndBroadcast(presentation);
    presentation = settings.current();
  } else if (!(positional.empty() || (positional.size() == 1 && positional[0] == "show"))) {
    throw UsageError{"expected show, or set KEY VALUE"};
  }
  Json json = presentationJson(presentation);
  if (arguments.flag("json")) {
    printJson(json);
  } else {
    for (const auto& [key, value] : json.items()) {
      std::cout << key << ' ' << (value.is_string() ? value.get<std::string>() : value.dump())
                << '\n';
    }
  }
  return kExitOK;
}

}  // namespace orvane::cli
