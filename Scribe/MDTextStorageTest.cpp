#include "Scribe/MDTextStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace scribe {
namespace {

TEST(MDTextStorageTest, Smoke) {
  auto storage = MDTextStorage::create();
  ASSERT_TRUE(storage->setString("# Title\n\n- [ ] task\n- item\n\ntext $x$ and ![i](a.png)\n"));
  EXPECT_EQ(storage->stringByExpandingTextAttachments(), "# Title\n\n- [ ] task\n- item\n\ntext $x$ and ![i](a.png)\n");
  EXPECT_EQ(storage->string(), "\xEF\xBF\xBC Title\n\n\xEF\xBF\xBC \xEF\xBF\xBC task\n\xEF\xBF\xBC item\n\ntext \xEF\xBF\xBC$x$ and \xEF\xBF\xBC\n");
}

}  // namespace
}  // namespace scribe
