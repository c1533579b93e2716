// orvane show and themes: a note as the engine styles it, in a terminal, and the shipped themes.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/Text.h"
#include "Scribe/TerminalShow.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/ShowText.h"

namespace orvane::cli {
namespace {

const std::vector<std::string> kAppearances{"light", "dark"};

AppearanceSlot slotNamed(const std::string& name) {
  return name == "dark" ? AppearanceSlot::dark : AppearanceSlot::light;
}

struct ShowCommand {
  std::string note;
  std::optional<int> width;
  std::string appearance;  // empty: the environment decides
  bool source = false;
  std::string color = "auto";
};

// The appearance a note is shown in without --appearance: ORVANE_APPEARANCE when it fixes
// one, else the terminal's own background when it tells it (a dark terminal on a light
// desktop reads best in the dark theme), else the desktop's colour-scheme preference.
AppearanceSlot environmentSlot(const scribe::ShowEnvironment& environment) {
  if (const char* fixed = std::getenv("ORVANE_APPEARANCE")) {
    if (auto scheme = platform::colorSchemeFromOverride(fixed)) return appearanceSlotFor(*scheme);
  }
  if (auto dark = scribe::terminalBackgroundIsDark(environment.colorFgBg)) {
    return *dark ? AppearanceSlot::dark : AppearanceSlot::light;
  }
  return appearanceSlotFor(platform::desktopColorScheme());
}

// The slot's default theme with the user's preferences written in; the built-in style, with
// the reason logged, when the data folder does not have it.
scribe::StyleSheet sheetFor(AppearanceSlot slot) {
  OrvaneThemeManager manager;
  auto scheme = slot == AppearanceSlot::dark ? platform::ColorScheme::preferDark : platform::ColorScheme::preferLight;
  if (auto loaded = manager.loadDefaultTheme(scheme, manager.mainBundle()); !loaded) {
    OrvaneLogger(LogCategory::theme)
        .error("Could not load the appearance's theme; showing the note in the built-in style", loaded.error(),
               LogContext{{"dataFolder", manager.mainBundle().path()}});
    return scribe::StyleSheet{};
  }
  return scribe::StyleSheet::fromTheme(*manager.currentTheme());
}

int runShow(const ShowCommand& command, Session& session) {
  auto note = readNoteText(command.note);
  if (!note) return session.fail(note.error());
  auto environment = scribe::ShowEnvironment::current(STDOUT_FILENO);
  // A JSON document is no terminal: its text is coloured only when asked.
  if (session.json) environment.isTerminal = false;
  auto choice = command.color == "always"  ? scribe::ColorChoice::always
                : command.color == "never" ? scribe::ColorChoice::never
                                           : scribe::ColorChoice::automatic;
  scribe::ShowOptions options{scribe::terminalOptionsFor(choice, command.width, environment), command.source};
  // Without colour a theme changes nothing, so none is read: a previewer starts faster.
  std::optional<AppearanceSlot> slot;
  scribe::StyleSheet sheet;
  if (options.terminal.color != scribe::ColorMode::none) {
    slot = command.appearance.empty() ? environmentSlot(environment) : slotNamed(command.appearance);
    sheet = sheetFor(*slot);
  }
  std::optional<std::string_view> appearance, theme;
  if (slot) {
    appearance = rawValue(*slot);
    theme = defaultThemeName(*slot);
  }
  return answerShow(note->path, std::move(note->text), sheet, options, appearance, theme, session);
}

Json themeJson(const Theme& theme) {
  return Json{{"name", theme.name}, {"dark", theme.isDark}, {"default", theme.isDefault()}};
}

void printTheme(const Theme& theme) {
  std::cout << theme.name << "  " << (theme.isDark ? "dark" : "light") << (theme.isDefault() ? "  default" : "")
            << '\n';
}

// Which theme the slot loads: the user's choice, or the slot's default when the chosen theme
// is no longer shipped (the choice itself is kept).
int runThemeOfSlot(AppearanceSlot slot, Session& session) {
  OrvaneThemeManager manager;
  const platform::DataFolder& bundle = manager.mainBundle();
  const std::string chosen = platform::nfc(Settings::themeName(slot, manager.userDefaults()));
  if (auto loaded = manager.loadChosenTheme(slot, bundle); !loaded) {
    const ThemeError& error = loaded.error();
    if (const auto* missing = error.asMissing()) {
      return session.fail(ErrorCode::notFound, "no theme \"" + missing->name + "\" in " + bundle.path(), bundle.path());
    }
    const auto& unreadable = std::get<ThemeError::Unreadable>(error.value);
    return session.fail(ErrorCode::badTheme, error.describe(), unreadable.path);
  }
  // The load succeeded: the chosen theme when it is shipped, else the default it gave way to.
  auto shipped = OrvaneThemeManager::themes(bundle);
  auto theme = std::find_if(shipped.begin(), shipped.end(), [&](const Theme& t) { return t.name == chosen; });
  bool fellBack = theme == shipped.end();
  if (fellBack) {
    theme =
        std::find_if(shipped.begin(), shipped.end(), [&](const Theme& t) { return t.name == defaultThemeName(slot); });
  }
  if (theme == shipped.end()) {
    return session.fail(ErrorCode::badTheme, "the appearance's theme cannot be listed", bundle.path());
  }
  Json json = themeJson(*theme);
  json["appearance"] = rawValue(slot);
  json["chosen"] = chosen;
  json["fellBack"] = fellBack;
  session.answer(std::move(json));
  if (!session.json) {
    printTheme(*theme);
    if (fellBack) std::cout << "  (\"" << chosen << "\" was chosen but is not shipped)\n";
  }
  return kExitOK;
}

int runThemes(const std::string& appearance, Session& session) {
  if (!appearance.empty()) return runThemeOfSlot(slotNamed(appearance), session);
  platform::DataFolder bundle = platform::DataFolder::main();
  Json list = Json::array();
  for (const Theme& theme : OrvaneThemeManager::themes(bundle)) {
    list.push_back(themeJson(theme));
    if (!session.json) printTheme(theme);
  }
  session.answer(Json{{"folder", bundle.path()}, {"themes", list}});
  return kExitOK;
}

}  // namespace

void addShowCommands(CommandLine& cli) {
  auto show = std::make_shared<ShowCommand>();
  CLI::App* command =
      cli.add(cli.root(), "show", "The note as the editor styles it, laid out for a terminal (or a previewer).",
              [show](Session& session) { return runShow(*show, session); });
  command->add_option("NOTE", show->note, "A note or package")->required();
  command->add_option("--width", show->width, "Columns to fill (default: the terminal's width, else $COLUMNS, else 80)")
      ->check(CLI::Range(1, scribe::kMaxTerminalWidth).description(""))
      ->type_name("N");
  oneOf(command->add_option("--appearance", show->appearance,
                            "The theme's appearance (default: ORVANE_APPEARANCE, the terminal's background from "
                            "$COLORFGBG, else the desktop's preference)"),
        kAppearances);
  command->add_flag("--source", show->source, "The Markdown as written, coloured, instead of laid out");
  oneOf(command->add_option("--color", show->color,
                            "Colours: auto (when the output is a terminal and NO_COLOR is unset), always, never"),
        {"auto", "always", "never"});

  auto appearance = std::make_shared<std::string>();
  command = cli.add(cli.root(), "themes", "The shipped themes; with --appearance, the theme that appearance loads.",
                    [appearance](Session& session) { return runThemes(*appearance, session); });
  oneOf(command->add_option("--appearance", *appearance,
                            "The theme this appearance loads: the user's choice, else its default"),
        kAppearances);
}

}  // namespace orvane::cli
