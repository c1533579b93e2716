/*
 * Keeps the five document types in one static value that is built, and declared to the shared type
 * registry, the first time one is needed. The accessors, the package test and the conformance test
 * all pass through `declared()`, so none of them can run ahead of the declarations.
 */
#include "OrvaneCore/foundations/DocumentTypes.h"

#include <mutex>

#include "Platform/AppInfo.h"
#include "Platform/TypeRegistry.h"

namespace orvane {
namespace {

using platform::TypeDeclaration;
using platform::TypeRegistry;

struct Declared {
  DocumentType markdown, markdownVariant, textBundle, textPack, nimbo;
};

const Declared& declared() {
  // A function-local static is initialized once even when several threads arrive together, so the
  // declarations are not repeated.
  static const Declared types = [] {
    // Two identifiers depend on the running program: an application identifier of
    // `com.example.app` would give the variant `com.example.app.markdown`.
    std::string app(platform::applicationIdentifier());
    std::string maker(platform::makerIdentifier());
    Declared d{
        {"net.daringfireball.markdown"},
        {app + ".markdown"},
        {"org.textbundle.package"},
        {"org.textbundle.compressed"},
        {maker + ".nimbo"},
    };
    TypeRegistry& registry = TypeRegistry::shared();
    registry.declare(TypeDeclaration{
        d.markdown.identifier, {"text/plain"},
        {"md", "markdown", "mdown", "mmd", "multimarkdown", "mkd", "mkdn", "mkdown", "mdwn", "mdtxt",
         "mdtext"},
        "text/markdown", "", ""});
    // The variant has no extensions of its own: files are read as the public type.
    registry.declare(TypeDeclaration{d.markdownVariant.identifier, {d.markdown.identifier}, {},
                                     "text/markdown", "", ""});
    registry.declare(TypeDeclaration{
        d.textBundle.identifier, {}, {"textbundle"}, "", "Text Bundle",
        "Kind description for .textbundle packages, matching the document type name."});
    registry.declare(TypeDeclaration{
        d.textPack.identifier, {}, {"textpack"}, "", "Text Pack",
        "Kind description for .textpack packages, matching the document type name."});
    registry.declare(TypeDeclaration{
        d.nimbo.identifier, {}, {"nimbo"}, "", "Nimbo",
        "Kind description for .nimbo packages, matching the document type name."});
    return d;
  }();
  return types;
}

}  // namespace

bool DocumentType::conformsTo(const DocumentType& other) const {
  // Called for its side effect: a `DocumentType` can be built by hand, and the registry must know
  // the declared parents before it is asked.
  declared();
  return TypeRegistry::shared().conforms(identifier, other.identifier);
}

// The references point into the static value, so callers may keep them.
const DocumentType& DocumentTypes::markdown() { return declared().markdown; }
const DocumentType& DocumentTypes::markdownVariant() { return declared().markdownVariant; }
const DocumentType& DocumentTypes::textBundle() { return declared().textBundle; }
const DocumentType& DocumentTypes::textPack() { return declared().textPack; }
const DocumentType& DocumentTypes::nimbo() { return declared().nimbo; }

bool DocumentTypes::isPackageType(const DocumentType& type) {
  const Declared& d = declared();
  return type == d.textBundle || type == d.textPack || type == d.nimbo;
}

}  // namespace orvane
