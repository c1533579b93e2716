/*
 * Checks the logging pieces through the text they produce: the raw values of categories, the shape
 * of a composed line, the levels at which the logger tests and writes, the routing of alerts, and
 * the records of timed intervals. Apart from the first two, the tests install a scoped capture
 * before they log and then read the captured lines or records in order.
 */
#include <gtest/gtest.h>

#include "OrvaneCore/foundations/ErrorReporter.h"
#include "OrvaneCore/foundations/LogCategory.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/foundations/Signposter.h"
#include "testing/CapturingLogSink.h"

namespace orvane {
namespace {

using platform::LogLevel;

// Its text "E" is what the expected lines show after the dash.
struct TestError {
  std::string describe() const { return "E"; }
};

TEST(LogCategory, RawValuesAreExact) {
  EXPECT_EQ(logCategoryFromRawValue("quickLook"), LogCategory::quickLook);
  EXPECT_EQ(logCategoryFromRawValue("iCloud"), LogCategory::iCloud);
  // The lookup compares letter case, so a capital Q is enough to miss.
  EXPECT_FALSE(logCategoryFromRawValue("QuickLook"));
  EXPECT_FALSE(logCategoryFromRawValue(""));
  EXPECT_EQ(rawValue(LogCategory::windowRestoration), "windowRestoration");
}

TEST(OrvaneLogger, ComposesOneLineShape) {
  // The rows cover an error alone, a context alone, both, neither in effect, and the sort:
  // "Sorted" passes b before a and expects a first, while "Empty" shows that a context without
  // entries adds no separator.
  struct Case {
    const char* message;
    std::optional<std::string> error;
    std::optional<LogContext> context;
    const char* expected;
  } const kCases[] = {
      {"Folder event stream setup failed", "E", std::nullopt, "Folder event stream setup failed \u2014 E"},
      {"Could not read an entry setting", std::nullopt, LogContext{{"key", "folds"}},
       "Could not read an entry setting | key=folds"},
      {"Could not read a bundled theme", "E", LogContext{{"theme", "Dark"}},
       "Could not read a bundled theme \u2014 E | theme=Dark"},
      {"Sorted", std::nullopt, LogContext{{"b", "2"}, {"a", "1"}}, "Sorted | a=1, b=2"},
      {"Empty", std::nullopt, LogContext{}, "Empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(composeLogLine(c.message, c.error, c.context ? &*c.context : nullptr), c.expected);
  }
}

TEST(OrvaneLogger, WritesAtTheTableLevelsAndEvaluatesNothingWhenDisabled) {
  testing::ScopedLogCapture capture(LogLevel::error);
  OrvaneLogger logger(LogCategory::workspace);
  int evaluated = 0;
  // Counts its own runs, so the test can tell whether a disabled level evaluated the message.
  auto message = [&] {
    ++evaluated;
    return std::string("m");
  };
  logger.debug(message);
  logger.info(message, [&] {
    ++evaluated;
    return LogContext{{"k", "v"}};
  });
  logger.warning(message);  // tested at notice: disabled while only errors are enabled
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.lines().empty());

  // Lowering the threshold to notice lets the same warning call pass the test that stopped it
  // above.
  capture.sink().setThreshold(LogLevel::notice);
  logger.warning("careful", LogContext{{"path", ctx(42)}});
  logger.error("failed", TestError{}, LogContext{{"ok", ctx(false)}});
  auto records = capture.sink().records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LogLevel::error) << "warnings are written at the error level";
  EXPECT_EQ(records[0].line, "careful | path=42");
  EXPECT_EQ(records[0].category, "workspace");
  EXPECT_EQ(records[1].line, "failed \u2014 E | ok=false");
}

TEST(ErrorReporter, AlertsGoToThePresenterOnceAndLogsAlways) {
  testing::ScopedLogCapture capture;
  std::vector<std::pair<std::string, std::string>> presented;
  ErrorReporter::setPresenter([&](const std::string& message, const std::string& error) {
    presented.emplace_back(message, error);
  });
  ErrorReporter::report("Could not save", TestError{}, LogCategory::document,
                        ErrorReporter::Presentation::alert, LogContext{{"file", "a.md"}});
  ErrorReporter::report("Quiet", TestError{}, LogCategory::document, ErrorReporter::Presentation::log);
  // Without a presenter, the next report asks for an alert but can only be logged, so the
  // presented list keeps its single entry.
  ErrorReporter::setPresenter(nullptr);
  ErrorReporter::report("No presenter", TestError{}, LogCategory::document, ErrorReporter::Presentation::alert);

  // The presenter receives the message and the error text but not the context; the file name
  // appears in the log line alone.
  EXPECT_EQ(presented, (std::vector<std::pair<std::string, std::string>>{{"Could not save", "E"}}));
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Could not save \u2014 E | file=a.md", "Quiet \u2014 E",
                                                       "No presenter \u2014 E"}));
}

TEST(Signposter, IntervalsHaveFreshIdentifiersAndReportADoubleEnd) {
  testing::ScopedLogCapture capture;
  auto& signposter = Signposter::quickOpen();
  auto prepare = signposter.beginPrepare(12);
  auto match = signposter.beginMatch(3);
  EXPECT_NE(prepare.identifier(), match.identifier());
  signposter.end(match);
  // Ended a second time on purpose: this call must produce the fourth record, the one marked as an
  // error.
  signposter.end(match);
  auto lines = capture.lines();
  // Two begin records followed by two end records, in the order of the calls.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("prepare"), std::string::npos);
  EXPECT_NE(lines[0].find("12 entries"), std::string::npos);
  EXPECT_NE(lines[1].find("query length 3"), std::string::npos);
  EXPECT_EQ(lines[2].find("[Error]"), std::string::npos);
  EXPECT_NE(lines[3].find("[Error] Interval already ended"), std::string::npos);
  EXPECT_EQ(capture.sink().records()[0].category, "quickOpen");
}

}  // namespace
}  // namespace orvane
