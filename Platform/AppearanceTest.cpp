/*
 * Checks the parsing of each source's values, reading and following the desktop's preference, and
 * the application's observers. The desktop tests run against real GSettings with the memory back
 * end and a real D-Bus daemon, and are skipped where the schema or the daemon is not installed.
 * Callbacks arrive through the default GLib main context, so a test makes a change, turns that
 * context with iterateUntil, and then looks at what was heard. The fake portal runs its own
 * context on a second thread and shares only a few fields with the test.
 */
#include "Platform/Appearance.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/ScopedEnv.h"

namespace orvane::platform {
namespace {

TEST(Appearance, EachSourceReadsItsOwnSpelling) {
  struct Override {
    const char* value;
    std::optional<ColorScheme> scheme;
  } const kOverrides[] = {
      {"light", ColorScheme::preferLight},
      {"DARK", ColorScheme::preferDark},
      {"Dark", ColorScheme::preferDark},
      {"dim", std::nullopt},
      {"", std::nullopt},
      {" dark", std::nullopt},
  };
  // The trace names the failing row, since the expectation is the same line for each of them.
  for (const auto& c : kOverrides) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(colorSchemeFromOverride(c.value), c.scheme);
  }
  EXPECT_EQ(colorSchemeFromPortalValue(0), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromPortalValue(1), ColorScheme::preferDark);
  EXPECT_EQ(colorSchemeFromPortalValue(2), ColorScheme::preferLight);
  EXPECT_EQ(colorSchemeFromPortalValue(7), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromGSettingsValue("prefer-dark"), ColorScheme::preferDark);
  EXPECT_EQ(colorSchemeFromGSettingsValue("prefer-light"), ColorScheme::preferLight);
  EXPECT_EQ(colorSchemeFromGSettingsValue("default"), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromGSettingsValue("Prefer-Dark"), ColorScheme::noPreference);
}

// Turns the default main context without blocking, so the deadline is checked between rounds.
// Running out of time is not reported; the expectation after the call has to catch it.
void iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// GSettings for real, over its in-memory back end, with no session bus to find a portal on.
TEST(Appearance, WithoutABusTheGSettingsPreferenceIsReadAndFollowed) {
  // The memory back end keeps the test from reading or changing the user's own settings.
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // Both variables have to go, because the bus lookup falls back to the socket in XDG_RUNTIME_DIR
  // when no address is set.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  testing::ScopedEnv unfixed("ORVANE_APPEARANCE", nullptr);
  if (!gsettingsColorScheme()) GTEST_SKIP() << "org.gnome.desktop.interface color-scheme is not installed";

  // Writes go through this object while the code under test creates its own; they meet in the back
  // end they share.
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_string(settings, "color-scheme", "prefer-dark");
  EXPECT_EQ(desktopColorScheme(), ColorScheme::preferDark);
  {
    testing::ScopedEnv fixed("ORVANE_APPEARANCE", "light");
    EXPECT_EQ(desktopColorScheme(), ColorScheme::preferLight) << "the override wins over the desktop";
  }

  std::vector<ColorScheme> heard;
  auto monitor = ColorSchemeMonitor::start([&](ColorScheme scheme) { heard.push_back(scheme); });
  // The value was "prefer-dark", so "default" is a real change and must be heard as noPreference.
  g_settings_set_string(settings, "color-scheme", "default");
  iterateUntil([&] { return !heard.empty(); });
  EXPECT_EQ(heard, std::vector<ColorScheme>{ColorScheme::noPreference});

  monitor.reset();
  g_settings_set_string(settings, "color-scheme", "prefer-light");
  // The condition is never true, so the loop runs for the full 300 ms and gives a stray callback
  // time to show itself.
  iterateUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(heard.size(), 1u) << "a released monitor hears nothing";
  g_object_unref(settings);
}

// A settings portal on a private session bus, answering from a thread of its own (a call from
// the test's thread would otherwise wait for itself). `withReadOne` false is an older portal.
class FakePortal {
 public:
  // Waits until run() has connected and asked for the bus name. From then on the test's thread can
  // use the context, loop, connection and `owned_`, which are no longer reassigned.
  explicit FakePortal(bool withReadOne) : withReadOne_(withReadOne) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakePortal() {
    // The quit is queued on the portal's context instead of called from here. It therefore takes
    // effect even if run() has reported that it started but has not yet entered its loop.
    g_main_context_invoke(
        context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  // Atomic because the test's thread sets these while the portal's thread answers calls from them.
  std::atomic<std::uint32_t> value{0};
  std::atomic<bool> knowsTheKey{true};

  // Sends only the signal and leaves `value` alone, so what a monitor hears must come from the
  // signal itself. The flush pushes the message out before returning.
  void announce(std::uint32_t scheme) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    // This error is not "unknown method", so the reader gives up on the portal without trying
    // Read.
    if (!self->knowsTheKey || g_strcmp0(space, "org.freedesktop.appearance") != 0 ||
        g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
      return;
    }
    GVariant* scheme = g_variant_new_uint32(self->value);
    // Read gets one more wrapping than ReadOne: for 1, a variant in a variant around the number,
    // against a single variant.
    if (g_strcmp0(method, "Read") == 0) scheme = g_variant_new_variant(scheme);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", scheme));
  }

  void run() {
    context_ = g_main_context_new();
    // Must come before the object is registered, because GDBus delivers method calls to the
    // context that is the thread's default at registration.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    std::string xml = "<node><interface name='org.freedesktop.portal.Settings'>";
    // When ReadOne is left out of the description, GDBus itself answers "unknown method" and
    // onCall is not reached; that is the reply that makes the reader fall back to Read.
    if (withReadOne_) xml += "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                             "<arg type='v' direction='out'/></method>";
    xml += "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
           "<arg type='v' direction='out'/></method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    // A private connection rather than the process's shared one, so portal and reader are separate
    // peers on the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable{&FakePortal::onCall, nullptr, nullptr, {}};
    guint registration = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      // In D-Bus, reply 1 means that the caller is now the name's primary owner.
      owned_ = result == 1;
      g_variant_unref(reply);
    }
    {
      // Set under the lock so the constructor cannot miss the wake-up between testing the flag and
      // going to sleep.
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    // Reached once the loop has quit; everything made above is taken down on the thread that made
    // it.
    g_dbus_connection_unregister_object(connection_, registration);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  bool withReadOne_;
  // Started in the constructor's body, when the members below it have been initialised as well.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

// The portal for real over D-Bus: a private bus daemon with a stand-in portal on it.
TEST(Appearance, ThePortalIsReadAndFollowedOnTheSessionBus) {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  g_free(daemon);
  if (!daemon) GTEST_SKIP() << "no dbus-daemon";
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  testing::ScopedEnv unfixed("ORVANE_APPEARANCE", nullptr);
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starts the daemon and puts its address in DBUS_SESSION_BUS_ADDRESS, where both the fake portal
  // and the code under test look for it.
  g_test_dbus_up(bus);
  {
    for (bool withReadOne : {true, false}) {
      SCOPED_TRACE(withReadOne ? "ReadOne" : "Read");
      // Destroyed at the end of each round, which closes its connection and frees the bus name for
      // the next one; the assertion below checks that the name was obtained.
      FakePortal portal(withReadOne);
      ASSERT_TRUE(portal.owned());
      portal.value = 1;
      EXPECT_EQ(desktopColorScheme(), ColorScheme::preferDark);
      portal.value = 2;
      EXPECT_EQ(desktopColorScheme(), ColorScheme::preferLight);
      portal.value = 0;
      EXPECT_EQ(desktopColorScheme(), ColorScheme::noPreference);
    }

    FakePortal portal(true);
    std::vector<ColorScheme> heard;
    // The portal answers this first read with 0, which is an answer, so the monitor follows the
    // portal and not GSettings.
    auto monitor = ColorSchemeMonitor::start([&](ColorScheme scheme) { heard.push_back(scheme); });
    portal.announce(1);
    iterateUntil([&] { return !heard.empty(); });
    EXPECT_EQ(heard, std::vector<ColorScheme>{ColorScheme::preferDark});
    monitor.reset();

    // A portal without the setting leaves the reading to GSettings.
    portal.knowsTheKey = false;
    // Without the schema there is nothing to compare with, and the check is passed over.
    if (auto fromGSettings = gsettingsColorScheme()) EXPECT_EQ(desktopColorScheme(), *fromGSettings);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

TEST(Appearance, TheApplicationAppearanceTellsItsObserversOfChanges) {
  // The appearance is process-wide, so the test first puts it in a known state, before any
  // observer is listening.
  setApplicationAppearance(Appearance::light);
  std::vector<Appearance> heard;
  auto token = observeApplicationAppearance([&](Appearance appearance) { heard.push_back(appearance); });
  setApplicationAppearance(Appearance::dark);
  setApplicationAppearance(Appearance::dark);
  setApplicationAppearance(Appearance::light);
  token.reset();
  setApplicationAppearance(Appearance::dark);
  // Four changes were requested while or after listening: the repeated dark is no change, and the
  // last dark came after the token was released, though it was still applied.
  EXPECT_EQ(heard, (std::vector<Appearance>{Appearance::dark, Appearance::light}));
  EXPECT_EQ(applicationAppearance(), Appearance::dark);
}

}  // namespace
}  // namespace orvane::platform
