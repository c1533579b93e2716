#pragma once
// The nodes of a Markdown syntax tree (see AST.h). Every range is a byte range of the UTF-8
// text the tree was parsed from: it never reaches past the text and never starts or ends
// inside a character.

#include <cstdint>
#include <limits>
#include <string_view>

namespace fennel {

struct SourceRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  std::uint32_t length() const { return end - begin; }
  bool empty() const { return begin == end; }
  bool contains(std::uint32_t offset) const { return begin <= offset && offset < end; }
  bool contains(SourceRange other) const { return begin <= other.begin && other.end <= end; }
  bool operator==(const SourceRange&) const = default;
};

enum class NodeKind : std::uint8_t {
  document,
  frontMatter,          // YAML between "---" lines at the very top; content = the YAML
  // Blocks
  paragraph,            // details.blockID when its text ends with "^id"
  heading,              // level 1–6; content = the heading text without its marks
  thematicBreak,
  blockQuote,
  list,                 // flags ordered, tight; details.number = start of an ordered list
  listItem,             // details.marker = bullet or number; task items: details.checkbox;
                        //   details.blockID when its first paragraph ends with "^id"
  codeBlock,            // fenced or indented; content = the code lines; details.info
  htmlBlock,
  mathBlock,            // "$$" fences; content = the TeX lines
  table,
  tableRow,             // flag header for the first row
  tableCell,            // level = TableAlignment
  footnoteDefinition,   // details.label = the label inside "[^" and "]:"
  referenceDefinition,  // details.label, details.destination, details.title
  // Inlines
  emphasis,
  strong,
  strikethrough,
  codeSpan,             // content = the code without the backticks and the stripped spaces
  inlineMath,           // $…$
  displayMath,          // $$…$$ inside a paragraph
  link,                 // content = link text; inline form: details.destination / title;
  image,                //   reference form (flag reference): details.label
  autolink,             // <…> or a bare www./http(s) address (flag extended)
  wikiLink,             // [[target#anchor|label]]: details.destination = target
  footnoteReference,    // [^label]
  inlineHTML,
  escape,               // backslash escape; content = the escaped character
  entity,               // &name; &#123; &#x1F;
  hardBreak,            // backslash or two spaces before a line end; content = the line end
};

std::string_view nodeKindName(NodeKind kind);
bool isBlockKind(NodeKind kind);

enum class NodeFlag : std::uint16_t {
  fenced = 1 << 0,      // codeBlock
  setext = 1 << 1,      // heading underlined with = or -
  ordered = 1 << 2,     // list, listItem
  tight = 1 << 3,       // list
  task = 1 << 4,        // listItem starting with a checkbox
  checked = 1 << 5,     // listItem: the checkbox is ticked
  header = 1 << 6,      // tableRow
  pointy = 1 << 7,      // link, image, referenceDefinition: destination written in <…>
  reference = 1 << 8,   // link, image: [text][label], [label][] or [label]
  extended = 1 << 9,    // autolink without angle brackets
  closed = 1 << 10,     // codeBlock, mathBlock, frontMatter: the closing fence is present
};

enum class TableAlignment : std::uint8_t { none, left, center, right };

using NodeIndex = std::uint32_t;
inline constexpr NodeIndex kNoNode = std::numeric_limits<NodeIndex>::max();

// Nodes are stored in document order (preorder): a node's descendants are the nodes with
// indexes in (index, end).
struct Node {
  NodeKind kind = NodeKind::document;
  std::uint8_t level = 0;  // heading level, or the TableAlignment of a cell
  std::uint16_t flags = 0;
  NodeIndex parent = kNoNode;
  NodeIndex end = 0;
  std::uint32_t details = kNoDetails;  // index into the tree's details, when the kind has any
  SourceRange range;                   // the whole construct, marks included
  SourceRange content;                 // what the marks enclose

  static constexpr std::uint32_t kNoDetails = std::numeric_limits<std::uint32_t>::max();
  bool has(NodeFlag flag) const { return (flags & static_cast<std::uint16_t>(flag)) != 0; }
};

// The parts of a construct beyond its range and content. Empty ranges mean "absent".
struct NodeDetails {
  SourceRange marker;         // heading: "#" run or underline; code/math block, front matter:
                              // opening fence; listItem: bullet or number and delimiter
  SourceRange closingMarker;  // code/math block, front matter: closing fence
  SourceRange destination;    // link, image, referenceDefinition, autolink: as written,
                              // inside <> when pointy; wikiLink: the target note
  SourceRange title;          // link, image, referenceDefinition: inside the quotes
  SourceRange label;          // reference label; footnote label; wikiLink: text after "|"
  SourceRange anchor;         // wikiLink: text after "#"
  SourceRange info;           // codeBlock: info string
  SourceRange checkbox;       // task listItem: "[ ]" or "[x]"
  std::uint32_t number = 0;   // ordered list: its start number
  SourceRange blockID;        // paragraph, listItem: the id after the "^" that ends its text
};

}  // namespace fennel
