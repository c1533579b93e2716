// orvane default-folder [choose DIR | use-built-in | use-last-chosen]: the default notes
// folder as the application would open it at launch, and why it fell back if it did.

#include <iostream>

#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/workspace/DefaultWorkspace.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// Applies the requested change to the default folder, if there is one, and then reports where that
// leaves it. The verbs do not return early on success: control goes on to the same read of
// Settings and the same DefaultWorkspace::resolve as a call without a verb, so the answer reflects
// the change. An unknown verb, or `choose` without exactly one folder, throws UsageError before
// any change, while a failed choose or resolve returns through fail().
int runDefaultFolder(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {});
  BookmarkRepository repository = BookmarkRepository::standard();
  const auto& positional = arguments.positional();
  if (!positional.empty()) {
    const std::string& verb = positional[0];
    if (verb == "choose") {
      // The verb itself counts, so two means one folder.
      if (positional.size() != 2) throw UsageError{"expected one folder"};
      auto chosen = DefaultWorkspace::choose(platform::URL::fileURL(positional[1]), repository);
      if (!chosen) {
        return fail(std::visit(
            [](const auto& e) {
              using T = std::decay_t<decltype(e)>;
              // NotAFolder alone has a recovery suggestion to add; `if constexpr` keeps that
              // branch from being used for the other error types.
              if constexpr (std::is_same_v<T, DefaultWorkspace::NotAFolder>) {
                return e.describe() + " " + DefaultWorkspace::NotAFolder::recoverySuggestion();
              } else {
                return e.describe();
              }
            },
            chosen.error()));
      }
    } else if (verb == "use-built-in") {
      DefaultWorkspace::useBuiltInFolder();
    } else if (verb == "use-last-chosen") {
      DefaultWorkspace::useLastChosenFolder();
    } else {
      throw UsageError{"unknown default-folder command '" + verb + "'"};
    }
  }

  // Must stay below the verbs, or the report would show the earlier choice.
  auto chosenFolder = Settings::defaultWorkspaceFolder();
  auto resolution = DefaultWorkspace::resolve(chosenFolder, repository);
  if (!resolution) return fail("the built-in folder cannot be made: " + resolution.error().message());
  Json json{{"folder", resolution->folder().canonicalFileURL().path()}};
  std::string text;
  if (std::holds_alternative<DefaultWorkspace::Resolution::Chosen>(resolution->value)) {
    json["case"] = "chosen";
    text = "chosen folder";
  } else if (std::holds_alternative<DefaultWorkspace::Resolution::BuiltIn>(resolution->value)) {
    json["case"] = "builtIn";
    text = "built-in folder";
  } else {
    // Reached by elimination: std::get throws if the resolution ever gains a fourth alternative,
    // so a new one needs its own branch above.
    const auto& fallback = std::get<DefaultWorkspace::Resolution::BuiltInAfterChosenUnavailable>(resolution->value);
    json["case"] = "builtInAfterChosenUnavailable";
    json["chosenFolder"] = fallback.chosenFolder.path();
    json["reason"] = fallback.reason.describe();
    text = "built-in folder, because " + fallback.chosenFolder.path() + " is unavailable (" +
           fallback.reason.describe() + ")";
  }
  auto title = DefaultWorkspace::builtInFolderTitle(*resolution);
  // Without a title the key is left out, not set to null.
  if (title) json["builtInTitle"] = *title;
  if (arguments.flag("json")) {
    printJson(json);
  } else {
    std::cout << json["folder"].get<std::string>() << "  (" << text << ")\n";
  }
  return kExitOK;
}

}  // namespace orvane::cli
