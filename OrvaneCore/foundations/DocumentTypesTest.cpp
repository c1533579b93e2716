/*
 * Checks the declared identifiers, conformance through the registry, and the exact match that
 * decides what counts as a package type.
 */
#include "OrvaneCore/foundations/DocumentTypes.h"

#include <gtest/gtest.h>

#include "Platform/AppInfo.h"
#include "Platform/TypeRegistry.h"

namespace orvane {
namespace {

TEST(DocumentTypes, IdentifiersAndConformance) {
  std::string app(platform::applicationIdentifier());
  EXPECT_EQ(DocumentTypes::markdownVariant().identifier, app + ".markdown");
  // Only the ending is checked, as the first part comes from the platform's maker identifier.
  EXPECT_TRUE(DocumentTypes::nimbo().identifier.ends_with(".nimbo"));
  EXPECT_TRUE(DocumentTypes::markdown().identifier.ends_with("markdown"));
  EXPECT_TRUE(DocumentTypes::textBundle().identifier.ends_with("package"));
  EXPECT_TRUE(DocumentTypes::textPack().identifier.ends_with("compressed"));

  EXPECT_TRUE(DocumentTypes::markdownVariant().conformsTo(DocumentTypes::markdown()));
  EXPECT_FALSE(DocumentTypes::nimbo().conformsTo(DocumentTypes::textPack()));
  // The upper-case `MD` shows that extension lookup ignores case.
  EXPECT_EQ(platform::TypeRegistry::shared().typeForExtension("MD"), DocumentTypes::markdown().identifier);
}

TEST(DocumentTypes, OnlyExactPackageIdentifiersArePackageTypes) {
  EXPECT_TRUE(DocumentTypes::isPackageType(DocumentTypes::textBundle()));
  EXPECT_TRUE(DocumentTypes::isPackageType(DocumentTypes::textPack()));
  EXPECT_TRUE(DocumentTypes::isPackageType(DocumentTypes::nimbo()));
  EXPECT_FALSE(DocumentTypes::isPackageType(DocumentTypes::markdown()));
  // Declares a child of the TextBundle type. It conforms to its parent, yet its identifier
  // differs, so it is no package type. The registry is shared, so the declaration outlasts this
  // test.
  platform::TypeRegistry::shared().declare({"test.bundle-flavour", {DocumentTypes::textBundle().identifier}, {}, "", "", ""});
  DocumentType flavour{"test.bundle-flavour"};
  EXPECT_TRUE(flavour.conformsTo(DocumentTypes::textBundle()));
  EXPECT_FALSE(DocumentTypes::isPackageType(flavour));
}

}  // namespace
}  // namespace orvane
