/*
 * Checks the order of restyle calls, changes to the registrations during a restyle, and colour
 * lookups as themes come and go. Each recorder writes its calls into a journal owned by the test,
 * so one vector comparison covers both which objects were called and in what order. A hook on the
 * recorder lets a test alter the manager from inside the styling round.
 */
#include "ThemeKit/ThemeManager.h"

#include <gtest/gtest.h>

namespace themekit {
namespace {

// Records every call in one shared journal, so the order across objects shows.
class Recorder final : public Stylable {
 public:
  Recorder(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  void styleObjectWithThemeManager(ThemeManager& manager) override {
    journal_.push_back("style " + name_);
    // Runs after the journal entry and in the middle of the styling round; an empty hook is
    // skipped.
    if (onStyle) onStyle(manager);
  }
  void themeManagerWillChangeStyles(ThemeManager&) override { journal_.push_back("will " + name_); }
  void themeManagerDidChangeStyles(ThemeManager&) override { journal_.push_back("did " + name_); }
  std::function<void(ThemeManager&)> onStyle;

 private:
  std::string name_;
  // A reference, so the journal must outlive the recorder; the tests declare it first.
  std::vector<std::string>& journal_;
};

TEST(ThemeManager, RestylesEveryLiveObjectInThreeRounds) {
  std::vector<std::string> journal;
  ThemeManager manager;
  auto a = std::make_shared<Recorder>("a", journal);
  auto b = std::make_shared<Recorder>("b", journal);
  auto gone = std::make_shared<Recorder>("gone", journal);
  manager.registerStylableObject(a);
  manager.registerStylableObject(gone);
  manager.registerStylableObject(b);
  manager.registerStylableObject(a);  // once only
  gone.reset();                       // held weakly: skipped
  manager.styleRegisteredStylableObjects();
  // The second registration of "a" neither doubled its calls nor moved it behind "b".
  EXPECT_EQ(journal, (std::vector<std::string>{"will a", "will b", "style a", "style b", "did a", "did b"}));

  journal.clear();
  manager.unregisterStylableObject(a.get());
  manager.styleRegisteredStylableObjects();
  EXPECT_EQ(journal, (std::vector<std::string>{"will b", "style b", "did b"}));
}

TEST(ThemeManager, ObjectsMayChangeTheRegistrationsWhileStyled) {
  std::vector<std::string> journal;
  ThemeManager manager;
  auto a = std::make_shared<Recorder>("a", journal);
  auto b = std::make_shared<Recorder>("b", journal);
  auto late = std::make_shared<Recorder>("late", journal);
  a->onStyle = [&](ThemeManager& m) {
    // Must come before the reset below, which leaves b.get() null and so unable to name the
    // object.
    m.unregisterStylableObject(b.get());
    m.registerStylableObject(late);
    b.reset();  // the round already holds it
  };
  manager.registerStylableObject(a);
  manager.registerStylableObject(b);
  manager.styleRegisteredStylableObjects();
  // "b" still gets its style and did-change calls, and "late" gets none, because the list was
  // copied before the first round.
  EXPECT_EQ(journal, (std::vector<std::string>{"will a", "will b", "style a", "style b", "did a", "did b"}));
  journal.clear();
  // Without the hook, the next journal shows just what the first restyle left registered.
  a->onStyle = nullptr;
  manager.styleRegisteredStylableObjects();
  EXPECT_EQ(journal, (std::vector<std::string>{"will a", "will late", "style a", "style late", "did a", "did late"}));
}

TEST(ThemeManager, ColoursComeFromTheCurrentTheme) {
  ThemeManager manager;
  EXPECT_FALSE(manager.colorForKey("editor.background color")) << "no theme yet";
  manager.loadTheme(*Theme::fromJSONObject(ThemeValue::parse(R"({"editor": {"background color": "#1d1e22"}})")));
  EXPECT_EQ(manager.colorForKey("editor.background color"), Color::parse("#1d1e22"));
  EXPECT_FALSE(manager.colorForKey("editor.text color"));
  manager.loadTheme(nullptr);
  EXPECT_FALSE(manager.currentTheme());
}

}  // namespace
}  // namespace themekit
