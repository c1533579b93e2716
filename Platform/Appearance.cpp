/*
 * Works out whether the desktop prefers light or dark, and holds the appearance the application
 * itself shows. A reading falls through its sources in order: the environment override, the
 * settings portal on the session bus, then GSettings; an empty optional means "this source has no
 * answer", whereas noPreference is an answer and ends the search. The monitor picks its source
 * once, at start, and turns that source's signals into callbacks. The application's appearance is
 * separate state behind a mutex, with observers that live only as long as their tokens.
 */
#include "Platform/Appearance.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr int kPortalTimeoutMs = 1000;

// An unset variable and an unrecognised value both give no value, so a misspelt override leaves
// the desktop's own setting in charge.
std::optional<ColorScheme> overrideFromEnvironment() {
  const char* value = std::getenv("ORVANE_APPEARANCE");
  return value ? colorSchemeFromOverride(value) : std::nullopt;
}

// The session bus, only when one is there to join: GLib would otherwise try to start one of its
// own (autolaunch), which a settings read must never do.
GDBusConnection* sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    // With no address given, the bus is looked for at its usual place:
    // XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/bus. A relative directory, or a path
    // that is not a socket, counts as no bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return nullptr;
    struct stat st {};
    if (::stat((std::string(runtime) + "/bus").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
  }
  GError* error = nullptr;
  // The connection is shared within the process, but the reference is the caller's to drop. A
  // failure is returned as null and its error discarded.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  return bus;
}

// A portal value may come wrapped in one variant (ReadOne) or two (the older Read).
std::optional<ColorScheme> schemeFromPortalVariant(GVariant* value) {
  // A reference of its own lets the loop release each layer the same way, while the caller still
  // owns `value`.
  GVariant* current = g_variant_ref(value);
  // With 1 as the setting, ReadOne's value arrives here as a plain uint32 and the loop does not
  // run; Read's arrives as a variant around it and the loop runs once. Anything still wrapped
  // after four layers fails the type check below and gives no value.
  for (int depth = 0; depth < 4 && g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<ColorScheme> scheme;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
    scheme = colorSchemeFromPortalValue(g_variant_get_uint32(current));
  g_variant_unref(current);
  return scheme;
}

// Asks ReadOne first and Read only if that method is unknown. No value means the portal gave no
// usable answer and sends the caller on to GSettings; a portal that answers 0 gives noPreference
// instead.
std::optional<ColorScheme> portalColorScheme(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    GError* error = nullptr;
    // The call takes over the floating argument tuple, so it is not released here. A reply of
    // another type than "(v)" is reported as an error, which makes the g_variant_get below valid.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kPortalService, kPortalPath, kPortalInterface, method,
                                    g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
    if (!reply) {
      // An older portal lacks ReadOne; every other failure means the portal does not answer.
      bool tryOlderMethod = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_clear_error(&error);
      if (tryOlderMethod) continue;
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<ColorScheme> scheme = schemeFromPortalVariant(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return scheme;
  }
  return std::nullopt;
}

// The interface schema when it is installed with a text "color-scheme" key; GSettings aborts
// the process on a missing schema or key, so both are checked before any GSettings object.
GSettingsSchema* interfaceSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  // TRUE also searches the parent sources, where system-wide schemas are found.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (!schema) return nullptr;
  bool usable = false;
  if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kColorSchemeKey);
    usable = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING);
    g_settings_schema_key_unref(key);
  }
  // Only the failure path drops the schema; on success its reference passes to the caller.
  if (!usable) {
    g_settings_schema_unref(schema);
    return nullptr;
  }
  return schema;
}

// Requires settings made from the schema that interfaceSchema() accepted, since reading a missing
// or non-string key is fatal in GSettings.
ColorScheme readScheme(GSettings* settings) {
  gchar* value = g_settings_get_string(settings, kColorSchemeKey);
  ColorScheme scheme = colorSchemeFromGSettingsValue(value ? value : "");
  g_free(value);
  return scheme;
}

// The mutex guards both fields. Observers are held weakly: the token handed out is the owner, so
// releasing it is all it takes to unregister.
struct AppearanceState {
  std::mutex mutex;
  std::optional<Appearance> appearance;
  std::vector<std::weak_ptr<std::function<void(Appearance)>>> observers;
};

AppearanceState& appearanceState() {
  static AppearanceState* state = new AppearanceState();  // lives for the whole process
  return *state;
}

}  // namespace

std::string_view describe(ColorScheme scheme) {
  switch (scheme) {
    case ColorScheme::noPreference:
      return "noPreference";
    case ColorScheme::preferDark:
      return "preferDark";
    case ColorScheme::preferLight:
      return "preferLight";
  }
  // Reached only by a value outside the enumeration.
  return "noPreference";
}

std::string_view describe(Appearance appearance) {
  return appearance == Appearance::dark ? "dark" : "light";
}

// Lowers ASCII letters by arithmetic, so the locale has no say: 'D' is 68 - 65 + 97 = 100, 'd'.
// Nothing is trimmed, so " dark" matches neither word.
std::optional<ColorScheme> colorSchemeFromOverride(std::string_view value) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "light") return ColorScheme::preferLight;
  if (lower == "dark") return ColorScheme::preferDark;
  return std::nullopt;
}

ColorScheme colorSchemeFromPortalValue(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::preferDark;
    case 2:
      return ColorScheme::preferLight;
    default:
      return ColorScheme::noPreference;
  }
}

// The match is exact, letter case included; "default" and unknown text both mean no preference.
ColorScheme colorSchemeFromGSettingsValue(std::string_view value) {
  if (value == "prefer-dark") return ColorScheme::preferDark;
  if (value == "prefer-light") return ColorScheme::preferLight;
  return ColorScheme::noPreference;
}

std::optional<ColorScheme> gsettingsColorScheme() {
  GSettingsSchema* schema = interfaceSchema();
  if (!schema) return std::nullopt;
  // The settings object holds its own reference to the schema, so both are released below.
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  ColorScheme scheme = readScheme(settings);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return scheme;
}

ColorScheme desktopColorScheme() {
  if (auto fixed = overrideFromEnvironment()) return *fixed;
  if (GDBusConnection* bus = sessionBus()) {
    std::optional<ColorScheme> scheme = portalColorScheme(bus);
    g_object_unref(bus);
    // A portal that reports noPreference also returns here; GSettings is consulted only when the
    // portal gave no value.
    if (scheme) return *scheme;
  }
  return gsettingsColorScheme().value_or(ColorScheme::noPreference);
}

// The callback target lives on its own so a portal signal already queued when the monitor
// goes finds it switched off instead of freed.
struct ColorSchemeMonitor::State {
  struct Target {
    Changed changed;
    bool alive = true;
  };
  // Shared with the portal subscription, which keeps a second owner on the heap; the target can
  // therefore outlive this State.
  std::shared_ptr<Target> target;
  // Set only while the portal is followed, and `settings` only when it is not. With both null the
  // monitor is inert.
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GSettings* settings = nullptr;
  gulong handler = 0;

  static void onPortalSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
    // The data is the subscription's own heap-allocated shared_ptr, so the target exists even
    // after the monitor has gone; `alive` tells whether it may still be called.
    auto& target = *static_cast<std::shared_ptr<Target>*>(data);
    if (!target->alive || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows both strings from `parameters`, while "v" returns a new reference that must be
    // released.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    std::optional<ColorScheme> scheme;
    // The subscription already filters on the namespace, but other keys in it use the same signal,
    // so the key has to be checked here.
    if (g_strcmp0(space, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0) {
      scheme = schemeFromPortalVariant(value);
    }
    g_variant_unref(value);
    if (scheme) target->changed(*scheme);
  }

  // Gets a bare Target pointer, unlike the portal handler: the destructor disconnects this handler
  // before the State, and the target with it, is freed.
  static void onSettingsChanged(GSettings* settings, const gchar*, gpointer data) {
    auto* target = static_cast<Target*>(data);
    if (target->alive) target->changed(readScheme(settings));
  }
};

ColorSchemeMonitor::ColorSchemeMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ColorSchemeMonitor> ColorSchemeMonitor::start(Changed changed) {
  auto state = std::make_unique<State>();
  state->target = std::make_shared<State::Target>(State::Target{std::move(changed)});
  // A fixed scheme cannot change, so the monitor is returned without any source and its destructor
  // has nothing to detach.
  if (overrideFromEnvironment()) return std::unique_ptr<ColorSchemeMonitor>(new ColorSchemeMonitor(std::move(state)));

  if (GDBusConnection* bus = sessionBus()) {
    // Subscribed before the portal is asked: the bus handles the subscription before the
    // read, so no change falls between the two.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalService, kPortalInterface, "SettingChanged", kPortalPath, kAppearanceNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, &State::onPortalSignal, new std::shared_ptr<State::Target>(state->target),
        [](gpointer data) { delete static_cast<std::shared_ptr<State::Target>*>(data); });
    // Only whether the portal answered matters here; the scheme read is dropped, so `changed` is
    // not told the starting value.
    if (portalColorScheme(bus)) {
      state->bus = bus;
      state->subscription = subscription;
    } else {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_object_unref(bus);
    }
  }
  // Either there is no bus or the portal gave no value.
  if (!state->bus) {
    if (GSettingsSchema* schema = interfaceSchema()) {
      state->settings = g_settings_new_full(schema, nullptr, nullptr);
      g_settings_schema_unref(schema);
      state->handler = g_signal_connect(state->settings, "changed::color-scheme", G_CALLBACK(&State::onSettingsChanged),
                                        state->target.get());
      // GSettings announces changes of keys that were read at least once.
      readScheme(state->settings);
    }
  }
  return std::unique_ptr<ColorSchemeMonitor>(new ColorSchemeMonitor(std::move(state)));
}

ColorSchemeMonitor::~ColorSchemeMonitor() {
  // Switched off before anything is detached, so a signal delivered late finds the flag already
  // false.
  state_->target->alive = false;
  if (state_->bus) {
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    g_object_unref(state_->bus);
  }
  if (state_->settings) {
    g_signal_handler_disconnect(state_->settings, state_->handler);
    g_object_unref(state_->settings);
  }
}

std::optional<Appearance> applicationAppearance() {
  AppearanceState& state = appearanceState();
  std::lock_guard lock(state.mutex);
  return state.appearance;
}

void setApplicationAppearance(Appearance appearance) {
  AppearanceState& state = appearanceState();
  std::vector<std::shared_ptr<std::function<void(Appearance)>>> toTell;
  {
    std::lock_guard lock(state.mutex);
    // Setting the same value again tells nobody.
    if (state.appearance == appearance) return;
    state.appearance = appearance;
    // Released observers are swept here, on an actual change, rather than when their token goes.
    std::erase_if(state.observers, [](const auto& observer) { return observer.expired(); });
    for (const auto& observer : state.observers) {
      // The strong reference keeps an observer alive through the round: if the first one called
      // releases the second's token, the second is still told of this change.
      if (auto live = observer.lock()) toTell.push_back(std::move(live));
    }
  }
  // Outside the lock: an observer may read the value or add an observer.
  for (const auto& observer : toTell) (*observer)(appearance);
}

// The returned token is the only strong owner, so discarding it unregisters at once. A new
// observer is not told the current value.
AppearanceObservation observeApplicationAppearance(std::function<void(Appearance)> observer) {
  auto token = std::make_shared<std::function<void(Appearance)>>(std::move(observer));
  AppearanceState& state = appearanceState();
  std::lock_guard lock(state.mutex);
  state.observers.push_back(token);
  return token;
}

}  // namespace orvane::platform
