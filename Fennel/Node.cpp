/*
 * Names node kinds and tells block kinds from inline ones. Both functions depend on the NodeKind
 * enumeration: the names repeat its enumerators, and the block test relies on their order.
 */
#include "Fennel/Node.h"

namespace fennel {

std::string_view nodeKindName(NodeKind kind) {
  // Without a default label, compilers that warn about unhandled enumerators can point out a new
  // kind that has no name yet. The views refer to string literals, so they stay valid for the
  // whole run.
  switch (kind) {
    case NodeKind::document: return "document";
    case NodeKind::frontMatter: return "frontMatter";
    case NodeKind::paragraph: return "paragraph";
    case NodeKind::heading: return "heading";
    case NodeKind::thematicBreak: return "thematicBreak";
    case NodeKind::blockQuote: return "blockQuote";
    case NodeKind::list: return "list";
    case NodeKind::listItem: return "listItem";
    case NodeKind::codeBlock: return "codeBlock";
    case NodeKind::htmlBlock: return "htmlBlock";
    case NodeKind::mathBlock: return "mathBlock";
    case NodeKind::table: return "table";
    case NodeKind::tableRow: return "tableRow";
    case NodeKind::tableCell: return "tableCell";
    case NodeKind::footnoteDefinition: return "footnoteDefinition";
    case NodeKind::referenceDefinition: return "referenceDefinition";
    case NodeKind::emphasis: return "emphasis";
    case NodeKind::strong: return "strong";
    case NodeKind::strikethrough: return "strikethrough";
    case NodeKind::codeSpan: return "codeSpan";
    case NodeKind::inlineMath: return "inlineMath";
    case NodeKind::displayMath: return "displayMath";
    case NodeKind::link: return "link";
    case NodeKind::image: return "image";
    case NodeKind::autolink: return "autolink";
    case NodeKind::wikiLink: return "wikiLink";
    case NodeKind::footnoteReference: return "footnoteReference";
    case NodeKind::inlineHTML: return "inlineHTML";
    case NodeKind::escape: return "escape";
    case NodeKind::entity: return "entity";
    case NodeKind::hardBreak: return "hardBreak";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "unknown";
}

// Holds while every block kind is declared up to `referenceDefinition` and every inline kind after
// it; `document` and `frontMatter` count as blocks too.
bool isBlockKind(NodeKind kind) { return kind <= NodeKind::referenceDefinition; }

}  // namespace fennel
