/*
 * Runs one table of formats through localizedFormat and compares each result, covering plain and
 * numbered placeholders, missing arguments and percent signs.
 */
#include "Platform/Localization.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(Localization, AFormatTakesItsArgumentsInOrderOrByNumber) {
  struct Case {
    const char* format;
    std::initializer_list<std::string_view> arguments;
    std::string expected;
  } const kCases[] = {
      {"%@ copy", {"Note"}, "Note copy"},
      {"\u201C%@\u201D can't be used", {"a%@b"}, "\u201Ca%@b\u201D can't be used"},  // arguments are not formats
      {"%2$@ before %1$@", {"one", "two"}, "two before one"},
      {"%@ and %@", {"one"}, "one and %@"},
      {"100%% of %@, %d, %0$@, 5%", {"it"}, "100% of it, %d, %0$@, 5%"},
      {"%12$@", {"a"}, "%12$@"},
  };
  for (const auto& c : kCases) {
    // Names the format in a failure, since all rows share the one assertion below.
    SCOPED_TRACE(c.format);
    EXPECT_EQ(localizedFormat(c.format, "", c.arguments), c.expected);
  }
}

}  // namespace
}  // namespace orvane::platform
