// The extension tables alone, apart from the kind lookup: a program that only needs to know
// a note by its extension links them without the type registry behind kindFor.

#include "OrvaneCore/entries/DocumentKind.h"

namespace orvane {

const std::vector<std::string>& DocumentKinds::markdownDocumentExtensions() {
  static const std::vector<std::string> table{"md",   "markdown", "mdown", "mmd",   "multimarkdown", "mkd",
                                              "mkdn", "mkdown",   "mdwn",  "mdtxt", "mdtext"};
  return table;
}

const std::vector<std::string>& DocumentKinds::plainTextDocumentExtensions() {
  static const std::vector<std::string> table = [] {
    auto t = markdownDocumentExtensions();
    t.emplace_back("txt");
    return t;
  }();
  return table;
}

const std::vector<std::string>& DocumentKinds::textbundleDocumentExtensions() {
  static const std::vector<std::string> table{"textbundle", "textpack", "nimbo"};
  return table;
}

const std::vector<std::string>& DocumentKinds::editableDocumentExtensions() {
  static const std::vector<std::string> table = [] {
    auto t = plainTextDocumentExtensions();
    const auto& bundles = textbundleDocumentExtensions();
    t.insert(t.end(), bundles.begin(), bundles.end());
    return t;
  }();
  return table;
}

const std::vector<DocumentKind>& DocumentKinds::editableDocumentKinds() {
  static const std::vector<DocumentKind> kinds{DocumentKind::plainTextDocument, DocumentKind::textbundleDocument};
  return kinds;
}

}  // namespace orvane
