/*
 * Turns a parsed note into a complete HTML page with one style block and a content policy that
 * matches it. Renderer walks the node tree from the root, blocks by recursion and inline content
 * with a stack, and appends to one shared string. Source text passes through the role runs, which
 * pick a class for each piece and drop hidden marks. The walk also records which classes it used,
 * so the body has to be rendered before the CSS is built, and the CSS has to be final before its
 * hash goes into the head.
 */
#include "Scribe/HtmlRenderer.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <utility>

#include "Fennel/DataURI.h"
#include "Scribe/HtmlStyleBlock.h"
#include "Scribe/HtmlText.h"

namespace scribe {
namespace {

using fennel::AST;
using fennel::Node;
using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using fennel::SourceRange;

// Stands for "no role set" in three places: a position after the last run, no span open in text,
// and a set whose class styleOf has not worked out yet. It must not reach styleOf, which uses its
// argument as an index.
constexpr std::uint32_t kNoSet = std::numeric_limits<std::uint32_t>::max();

// The blocks that cannot hold other blocks. footnoteDefinition uses this to find the last place
// where its back link could go.
bool isLeafKind(NodeKind kind) {
  switch (kind) {
    case NodeKind::paragraph:
    case NodeKind::heading:
    case NodeKind::thematicBreak:
    case NodeKind::codeBlock:
    case NodeKind::htmlBlock:
    case NodeKind::mathBlock:
    case NodeKind::table:
    case NodeKind::frontMatter:
      return true;
    default:
      return false;
  }
}

// Footnote labels compare case-folded with inner white space collapsed; identifiers follow.
std::string footnoteKey(std::string_view label) {
  std::string key;
  bool space = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A space is only noted here and written before the next character, so leading and trailing
      // white space vanish: "  My \t Note " becomes "my note".
      space = !key.empty();
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return identifierFor(key);
}

// The query and fragment are cut first, so a slash inside them is not taken for a path separator:
// "a/b/cat.png?x=/1" gives "cat.png". A path that ends in a slash is kept whole, as there is no
// name after it.
std::string fileNameOf(std::string_view destination) {
  std::string_view name = destination.substr(0, destination.find_first_of("?#"));
  if (auto slash = name.find_last_of('/'); slash != std::string_view::npos && slash + 1 < name.size()) {
    name = name.substr(slash + 1);
  }
  return std::string(name);
}

// Good for one document: body() moves the output away and leaves the counters and used flags
// filled. It keeps references to the document and the options, so both must outlive it.
class Renderer {
 public:
  Renderer(const HtmlDocument& document, const HtmlOptions& options)
      : doc_(document),
        ast_(document.ast),
        runs_(document.runs.runs),
        hidden_(document.hidden),
        callbacks_(options.callbacks),
        usedSpans_(document.runs.roleSets.size(), false),
        usedBlocks_(document.runs.roleSets.size(), false),
        stylesOf_(document.runs.roleSets.size(), kNoSet) {}

  // Must run before spanSets and blockSets, which report what the rendering marked.
  std::string body() {
    out_.reserve(ast_.markdown().size() * 2 + 4096);
    // Without nodes there is no root, and blocks(0) would read node 0.
    if (ast_.nodes().empty()) return std::move(out_);
    // Headings come first because a wiki link may point to one further down the note.
    collectHeadings();
    blocks(0);
    return std::move(out_);
  }

  std::vector<std::uint32_t> spanSets() const { return used(usedSpans_); }
  std::vector<std::uint32_t> blockSets() const { return used(usedBlocks_); }

 private:
  // The set numbers come out in ascending order, whatever order the text used them in.
  static std::vector<std::uint32_t> used(const std::vector<bool>& flags) {
    std::vector<std::uint32_t> sets;
    for (std::uint32_t i = 0; i < flags.size(); ++i) {
      if (flags[i]) sets.push_back(i);
    }
    return sets;
  }

  // Gives nodes without details one shared empty record, so callers can read a label or an info
  // range without checking first.
  const fennel::NodeDetails& details(NodeIndex index) const {
    static const fennel::NodeDetails kNone;
    return ast_.node(index).details == Node::kNoDetails ? kNone : ast_.details(index);
  }
  // A node's `end` is the index just past its subtree, so it is also the next sibling. The max
  // makes every loop move on by at least one node, even if `end` were not past the node itself.
  NodeIndex nextSibling(NodeIndex index) const { return std::max(ast_.node(index).end, index + 1); }

  void escaped(std::string_view text) { appendHtmlEscaped(out_, text); }

  // ---- Headings: fragment identifiers, and the anchors of wiki links into this note

  void collectHeadings() {
    std::unordered_map<std::string, int> seen;
    auto nodes = ast_.nodes();
    // Goes through the flat node array, so headings inside quotes and lists are found too. The
    // entries end up sorted by node index, which the binary search in headingId relies on.
    for (NodeIndex i = 0; i < nodes.size(); ++i) {
      if (nodes[i].kind != NodeKind::heading) continue;
      // Kept unescaped, since wikiLink matches anchors against it; the slug is escaped where it is
      // written into an attribute.
      std::string text = plainText(nodes[i].content);
      std::string slug = headingSlug(text);
      if (int count = seen[slug]++; count > 0) slug += "-" + std::to_string(count);
      headings_.push_back({i, std::move(text), std::move(slug)});
    }
  }

  const std::string* headingId(NodeIndex index) const {
    auto it = std::lower_bound(headings_.begin(), headings_.end(), index,
                               [](const Heading& h, NodeIndex i) { return h.node < i; });
    return it != headings_.end() && it->node == index ? &it->slug : nullptr;
  }

  // ---- Blocks

  // Blocks, with the blank lines between them as a text view shows them (at most a page's
  // worth, so a note of blank lines stays small).
  void blocks(NodeIndex parent) {
    const NodeIndex end = ast_.node(parent).end;
    std::optional<std::uint32_t> previousEnd;
    for (NodeIndex child = parent + 1; child < end; child = nextSibling(child)) {
      const Node& node = ast_.node(child);
      // Skipped before previousEnd is touched, so the next gap is measured from the last block
      // that was shown. The first shown block gets no blank lines before it.
      if (node.kind == NodeKind::referenceDefinition) continue;
      if (previousEnd) {
        std::size_t blank =
            std::min<std::size_t>(blankLinesBetween(ast_.markdown(), *previousEnd, node.range.begin), 50);
        for (std::size_t i = 0; i < blank; ++i) out_ += "<div class=\"blank\"></div>\n";
      }
      block(child);
      previousEnd = node.range.end;
    }
  }

  void block(NodeIndex index) {
    const Node& node = ast_.node(index);
    switch (node.kind) {
      case NodeKind::paragraph:
        leaf(index, "p", {});
        break;
      case NodeKind::heading: {
        // The clamp keeps the tag between h1 and h6 whatever the level says: 0 gives h1 and 9
        // gives h6. The final zero ends the string for the conversion to string_view.
        char tag[3] = {'h', static_cast<char>('0' + std::clamp<int>(node.level, 1, 6)), 0};
        std::string attributes;
        if (const std::string* id = headingId(index)) {
          attributes = " id=\"";
          appendHtmlEscaped(attributes, *id);
          attributes += '"';
        }
        leaf(index, tag, attributes);
        break;
      }
      case NodeKind::thematicBreak:
        out_ += "<hr>\n";
        break;
      case NodeKind::blockQuote:
        out_ += "<blockquote>\n";
        blocks(index);
        out_ += "</blockquote>\n";
        break;
      case NodeKind::list:
        if (node.has(NodeFlag::ordered)) {
          std::uint32_t start = details(index).number;
          // A start of 1 is what HTML assumes, so the attribute is written only for other numbers.
          out_ += start == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(start) + "\">\n";
          blocks(index);
          out_ += "</ol>\n";
        } else {
          out_ += "<ul>\n";
          blocks(index);
          out_ += "</ul>\n";
        }
        break;
      case NodeKind::listItem:
        listItem(index);
        break;
      case NodeKind::footnoteDefinition:
        footnoteDefinition(index);
        break;
      case NodeKind::codeBlock: {
        std::string attributes = " class=\"code" + blockClassFor(node.range) + "\"";
        out_ += "<pre" + attributes + "><code";
        if (node.has(NodeFlag::fenced)) {
          std::string_view info = ast_.source(details(index).info);
          // The language ends at the first blank or brace: "cpp {x}" gives "cpp".
          std::string_view language = info.substr(0, info.find_first_of(" \t{"));
          // The name goes into the attribute without escaping, so only letters, digits and - _ +
          // are let through: "c++" stays whole, "c#" becomes "c". If nothing is left, no class is
          // written.
          std::string safe;
          for (char c : language) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '+') safe += c;
          }
          if (!safe.empty()) out_ += " class=\"language-" + safe + "\"";
        }
        out_ += '>';
        text(node.range);
        out_ += "</code></pre>\n";
        break;
      }
      case NodeKind::mathBlock:
        verbatim(index, "div", "math-block");
        break;
      case NodeKind::frontMatter:
        verbatim(index, "pre", "front-matter");
        break;
      case NodeKind::htmlBlock:
        verbatim(index, "pre", "html-block");
        break;
      case NodeKind::table:
        table(index);
        break;
      default:  // reference definitions show nothing
        break;
    }
  }

  // A block of inline content: its first shown text decides its spacing.
  void leaf(NodeIndex index, std::string_view tag, std::string_view attributes) {
    const Node& node = ast_.node(index);
    out_ += '<';
    out_ += tag;
    std::string classes = blockClassFor(node.range);
    // blockClassFor returns its class with a leading space, ready to follow another class. Here it
    // stands alone, so the space is cut off.
    if (!classes.empty()) out_ += " class=\"" + classes.substr(1) + "\"";
    out_ += attributes;
    out_ += '>';
    // The pending box or label goes inside the tag, so that it shares the line with the block's
    // text. It comes before the raw frame, so no raw tag of the note can wrap it.
    flushPrefix();
    beginRawFrame();
    inlines(index, node.range);
    // Closes raw tags the note left open before the back link and the end tag are written;
    // otherwise the link would sit inside them.
    endRawFrame();
    if (suffixAfter_ == index) {
      out_ += suffix_;
      suffix_.clear();
      suffixAfter_ = fennel::kNoNode;
    }
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  // Code-like blocks keep their lines as written.
  void verbatim(NodeIndex index, std::string_view tag, std::string_view kind) {
    const Node& node = ast_.node(index);
    out_ += '<';
    out_ += tag;
    out_ += " class=\"";
    out_ += kind;
    out_ += blockClassFor(node.range);
    out_ += "\">";
    text(node.range);
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  void listItem(NodeIndex index) {
    const Node& node = ast_.node(index);
    if (node.has(NodeFlag::task)) {
      out_ += "<li class=\"task\">";
      // Held back rather than written now, because the paragraph's tag has not been opened yet;
      // the first leaf block inside the item writes it.
      prefix_ = node.has(NodeFlag::checked) ? "<input type=\"checkbox\" class=\"task\" disabled checked>"
                                            : "<input type=\"checkbox\" class=\"task\" disabled>";
    } else {
      out_ += "<li>";
    }
    blocks(index);
    flushPrefix();  // an item without a paragraph still shows its box
    out_ += "</li>\n";
  }

  // Clearing the prefix makes a second call harmless: listItem calls this at its end even when a
  // paragraph has already written the box.
  void flushPrefix() {
    out_ += prefix_;
    prefix_.clear();
  }

  // A definition where the note writes it, with a link back to the first reference at the
  // end of its last block.
  void footnoteDefinition(NodeIndex index) {
    const Node& node = ast_.node(index);
    // Footnote references build their identifier with the same function, so "fn-" here and the
    // link there agree even if the labels differ in case or spacing.
    std::string id = footnoteKey(ast_.source(details(index).label));
    out_ += "<div class=\"footnote\" id=\"fn-" + id + "\">\n";
    // Its label as the note shows it ("[1]:"), at the start of its first block.
    std::string body = std::exchange(out_, {});
    text(details(index).marker);
    prefix_ = std::exchange(out_, std::move(body));
    if (!prefix_.empty()) prefix_ += ' ';
    // A definition that nothing refers to gets no back link, as there would be no "fnref-" target
    // for it.
    if (ast_.footnoteReference(ast_.source(details(index).label))) {
      suffix_ =
          "<a class=\"footnote-back\" href=\"#fnref-" + id + "\" aria-label=\"Back to the reference\">\xE2\x86\xA9</a>";
      suffixAfter_ = fennel::kNoNode;
      // Each match overwrites the one before, so the last leaf block in the subtree wins, however
      // deep it is nested. Thematic breaks are passed over because a rule has no content to hold a
      // link.
      for (NodeIndex d = index + 1; d < node.end; ++d) {
        if (isLeafKind(ast_.node(d).kind) && ast_.node(d).kind != NodeKind::thematicBreak) suffixAfter_ = d;
      }
    }
    blocks(index);
    if (!suffix_.empty()) {  // no block took it (an empty definition, or one ending in a code block)
      out_ += suffix_;
      suffix_.clear();
    }
    suffixAfter_ = fennel::kNoNode;
    out_ += "</div>\n";
  }

  void table(NodeIndex index) {
    const Node& node = ast_.node(index);
    std::vector<NodeIndex> rows;
    for (NodeIndex row = index + 1; row < node.end; row = nextSibling(row)) rows.push_back(row);
    // Returns before any tag is written; the header lookup below needs at least one row.
    if (rows.empty()) return;
    std::vector<std::string_view> alignments;
    static constexpr std::string_view kAlignments[] = {"", " class=\"al\"", " class=\"ac\"", " class=\"ar\""};
    const Node& header = ast_.node(rows[0]);
    for (NodeIndex cell = rows[0] + 1; cell < header.end; cell = nextSibling(cell)) {
      // The header row sets the alignment for the whole column. The cell's level picks the entry,
      // with anything above 3 treated as 3. Classes are used because the page's policy admits only
      // the hashed style block, which rules out style attributes.
      alignments.push_back(kAlignments[std::min<int>(ast_.node(cell).level, 3)]);
    }
    std::string classes = blockClassFor(node.range);
    out_ += classes.empty() ? "<table>\n" : "<table class=\"" + classes.substr(1) + "\">\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The first row is the head and the others form the body. With a single row no tbody is
      // opened, which is why its end tag below depends on the row count.
      if (r == 0) out_ += "<thead>\n";
      if (r == 1) out_ += "<tbody>\n";
      out_ += "<tr>";
      const Node& row = ast_.node(rows[r]);
      std::size_t column = 0;
      std::string_view tag = r == 0 ? "th" : "td";
      for (NodeIndex cell = rows[r] + 1; cell < row.end; cell = nextSibling(cell), ++column) {
        out_ += '<';
        out_ += tag;
        // Cells beyond the header's last column have no alignment to look up and go without a
        // class.
        if (column < alignments.size()) out_ += alignments[column];
        out_ += '>';
        // Each cell gets its own frame, so a raw tag opened in one cell is closed before the next
        // cell starts.
        beginRawFrame();
        inlines(cell, ast_.node(cell).range);
        endRawFrame();
        out_ += "</";
        out_ += tag;
        out_ += '>';
      }
      out_ += "</tr>\n";
      if (r == 0) out_ += "</thead>\n";
    }
    if (rows.size() > 1) out_ += "</tbody>\n";
    out_ += "</table>\n";
  }

  // ---- Inline content

  // An inline element: its tags around its children, or drawn whole (no children shown).
  struct Element {
    std::string open;
    std::string close;
    bool whole = false;  // written by `open` alone; its subtree is skipped
  };

  // Inline content, walked without recursion: emphasis may nest as deep as a note likes.
  void inlines(NodeIndex parent, SourceRange range) {
    struct Open {
      NodeIndex subtreeEnd;
      std::uint32_t end;
      std::string close;
    };
    std::vector<Open> open;
    std::uint32_t p = range.begin;
    // Closes the innermost element: first the text after its last child, then raw tags still open
    // inside it, then its own tag. Any other order would break the nesting.
    auto finish = [&] {
      const Open& top = open.back();
      if (p < top.end) text({p, top.end});
      p = std::max(p, top.end);
      endRawFrame();
      out_ += top.close;
      open.pop_back();
    };
    const NodeIndex end = ast_.node(parent).end;
    for (NodeIndex i = parent + 1; i < end;) {
      while (!open.empty() && i >= open.back().subtreeEnd) finish();
      const Node& node = ast_.node(i);
      std::uint32_t limit = open.empty() ? range.end : open.back().end;
      // The gap has to be written before inlineElement is called, because images, raw tags and
      // entities write to out_ inside that call. The limit keeps the text within the element that
      // is open.
      if (node.range.begin > p) text({p, std::min(node.range.begin, limit)});
      p = std::max(p, node.range.begin);
      Element element = inlineElement(i);
      out_ += element.open;
      if (element.whole) {
        // Moves past the node's source and its subtree, so an image's alt text is not written
        // again as content.
        p = std::max(p, node.range.end);
        i = nextSibling(i);
        continue;
      }
      // Paired with the endRawFrame in `finish`; every entry on the open stack owns one raw frame.
      beginRawFrame();
      open.push_back({node.end, node.range.end, std::move(element.close)});
      ++i;
    }
    while (!open.empty()) finish();
    if (p < range.end) text({p, range.end});
  }

  Element inlineElement(NodeIndex index) {
    const Node& node = ast_.node(index);
    switch (node.kind) {
      case NodeKind::emphasis:
        return {"<em>", "</em>"};
      case NodeKind::strong:
        return {"<strong>", "</strong>"};
      case NodeKind::strikethrough:
        return {"<del class=\"md\">", "</del>"};
      case NodeKind::codeSpan:
        return {"<code>", "</code>"};
      case NodeKind::inlineMath:
      case NodeKind::displayMath:
        return {"<span class=\"math\">", "</span>"};
      case NodeKind::link:
        return link(navigableHref(linkDestination(ast_, index)));
      case NodeKind::autolink: {
        std::string destination = ast_.destination(index);
        if (destination.find(':') == std::string::npos) {
          destination = (destination.find('@') != std::string::npos ? "mailto:" : "http://") + destination;
        }
        return link(navigableHref(destination));
      }
      case NodeKind::wikiLink:
        return wikiLink(index);
      case NodeKind::footnoteReference:
        return footnoteReference(index);
      case NodeKind::image:
        return whole([&] { image(index); });
      case NodeKind::inlineHTML:
        return whole([&] { rawTag(index); });
      case NodeKind::hardBreak:
        return {"<br>\n", {}, true};
      case NodeKind::entity:
        // The decoded character does not stand in the source, so text() cannot write it. It takes
        // the class of the run at its position.
        return whole([&] { spanned(setAt(node.range.begin), entities_.decoded(ast_.source(node.range))); });
      default:  // escapes: their backslash is hidden
        return {};
    }
  }

  template <class Write>
  Element whole(Write write) {
    write();
    return {{}, {}, true};
  }

  Element link(const std::optional<std::string>& href, std::string_view cssClass = {}) {
    // Without a usable address the content is still shown: plain if there is no class, or in a
    // span that keeps the class, as for a wiki link that leads nowhere.
    if (!href) {
      if (cssClass.empty()) return {};
      return {"<span class=\"" + std::string(cssClass) + "\">", "</span>"};
    }
    std::string open = "<a";
    if (!cssClass.empty()) open += " class=\"" + std::string(cssClass) + "\"";
    open += " href=\"";
    appendHtmlEscaped(open, *href);
    open += "\" rel=\"noreferrer noopener\">";
    return {std::move(open), "</a>"};
  }

  Element wikiLink(NodeIndex index) {
    const auto& d = details(index);
    std::string_view target = ast_.source(d.destination);
    std::string_view anchor = ast_.source(d.anchor);
    std::optional<std::string> href;
    // An empty target means a heading in this same note. The first heading that matches wins; with
    // no match href stays empty.
    if (target.empty()) {
      for (const Heading& heading : headings_) {
        if (AST::headingAnchorMatches(anchor, heading.text)) {
          href = "#" + heading.slug;
          break;
        }
      }
    } else if (callbacks_.wikiLink) {
      href = callbacks_.wikiLink(target, anchor);
      // What the callback returns goes through the same filter as the note's own links, and may be
      // dropped by it.
      if (href) href = navigableHref(*href);
    }
    return link(href, "wiki");
  }

  Element footnoteReference(NodeIndex index) {
    const auto& d = details(index);
    // A reference without a separate label uses its content as the label.
    std::string id = footnoteKey(ast_.source(d.label.empty() ? ast_.node(index).content : d.label));
    int count = ++footnoteReferences_[id];
    std::string open = "<a class=\"footnote-ref\" id=\"fnref-" + id;
    // The first reference gets the plain identifier, the one the back link points to. Later ones
    // are numbered from 2: "fnref-x", "fnref-x-2", "fnref-x-3".
    if (count > 1) open += "-" + std::to_string(count);
    open += "\" href=\"#fn-" + id + "\">";
    return {std::move(open), "</a>"};
  }

  void image(NodeIndex index) {
    const Node& node = ast_.node(index);
    std::string destination = linkDestination(ast_, index);
    std::string alt = plainText(node.content);
    std::uint32_t set = setAt(node.range.begin);
    switch (classifyImageReference(destination)) {
      case ImageReference::embedded: {
        auto uri = fennel::DataURI::fromString(destination);
        // The data must parse, have a type that can be displayed and hold at least one byte.
        // Otherwise the placeholder names the media type, or just "data" if parsing failed.
        if (uri && isDisplayableImageType(uri->mediaType()) && !uri->data().empty()) {
          return img(uri->mediaType(), uri->data(), alt);
        }
        return placeholder(set, alt, uri ? uri->mediaType() : "data", std::nullopt);
      }
      case ImageReference::remote:
        // Never fetched: the reader sees where it is and may follow it.
        return placeholder(set, alt, destination, navigableHref(destination));
      case ImageReference::local:
        // Without a callback, or if it finds nothing suitable, the reader sees the file name
        // instead.
        if (callbacks_.image) {
          if (auto found = callbacks_.image(destination); found && isDisplayableImageType(found->mediaType)) {
            return img(found->mediaType, found->bytes, alt);
          }
        }
        return placeholder(set, alt, fileNameOf(destination), std::nullopt);
    }
  }

  // Writes the media type unescaped, so callers must first check it with isDisplayableImageType,
  // as both do. The bytes are embedded as a data address, the only image source the page's policy
  // allows.
  void img(std::string_view mediaType, const std::vector<std::uint8_t>& bytes, std::string_view alt) {
    out_ += "<img src=\"data:";
    out_ += mediaType;
    out_ += ";base64,";
    appendBase64(out_, bytes);
    out_ += "\" alt=\"";
    escaped(alt);
    out_ += "\">";
  }

  void placeholder(std::uint32_t set, std::string_view alt, std::string_view where,
                   const std::optional<std::string>& href) {
    out_ += "<span class=\"image-placeholder";
    if (set != kNoSet) {
      out_ += ' ' + spanClass(useSpan(set));
    }
    out_ += "\">";
    escaped("[image");
    if (!alt.empty()) {
      out_ += ": ";
      escaped(alt);
    }
    // The location is left out if it only repeats the alt text. Alt "Cat" with "cat.png" shows
    // both, split by a dash; without alt it is "[image: cat.png]", and with neither just
    // "[image]".
    if (!where.empty() && where != alt) {
      out_ += alt.empty() ? ": " : " \xE2\x80\x94 ";
      if (href) {
        out_ += "<a href=\"";
        escaped(*href);
        out_ += "\" rel=\"noreferrer noopener\">";
        escaped(where);
        out_ += "</a>";
      } else {
        escaped(where);
      }
    }
    out_ += "]</span>";
  }

  // Raw HTML: the allowed tags as tags (opened ones closed by the end of the element that
  // holds them); anything else as the text the note shows.
  void rawTag(NodeIndex index) {
    const Node& node = ast_.node(index);
    auto tag = allowedInlineTag(ast_.source(node.range));
    if (!tag) return text(node.range);
    if (tag->isVoid()) {
      out_ += "<br>";
    } else if (!tag->closing) {
      out_ += "<" + tag->name + ">";
      openRaw_.push_back(tag->name);
    } else {
      // A closing tag may match only tags opened in the current frame. Matching one from an outer
      // element would close it in the middle of an inner one, so such a tag is shown as text.
      std::size_t base = rawFrames_.empty() ? 0 : rawFrames_.back();
      auto it = std::find(openRaw_.rbegin(), openRaw_.rend() - static_cast<std::ptrdiff_t>(base), tag->name);
      if (it == openRaw_.rend() - static_cast<std::ptrdiff_t>(base)) return text(node.range);
      // Turns the reverse iterator into the index of the match and closes everything from there
      // up. With b and i open and a closing b, the index is 0, so i is closed first and then b.
      closeRawTo(static_cast<std::size_t>(openRaw_.rend() - it) - 1);
    }
  }

  // Raw tags opened inside an element close with it, so the output stays well nested.
  void beginRawFrame() { rawFrames_.push_back(openRaw_.size()); }
  void endRawFrame() {
    closeRawTo(rawFrames_.back());
    rawFrames_.pop_back();
  }

  void closeRawTo(std::size_t size) {
    while (openRaw_.size() > size) {
      out_ += "</" + openRaw_.back() + ">";
      openRaw_.pop_back();
    }
  }

  // ---- Text through the runs

  // The role set of the run holding `position`.
  std::uint32_t setAt(std::uint32_t position) const {
    // Finds the first run that ends after the position, which relies on the runs being in source
    // order.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), position,
                                [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
    return run == runs_.end() ? kNoSet : run->roleSet;
  }

  // Bullets and task boxes are left out because the li element and the checkbox input draw them.
  bool shows(const RoleSet& roles) const { return !roles.has(Role::listMarker) && !roles.has(Role::taskBox); }

  // " b<N>" for the first text of `range` a reader sees, or "".
  std::string blockClassFor(SourceRange range) {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), range.begin,
                                [](std::uint32_t o, const RoleRun& r) { return o < r.range.end; });
    auto hidden = std::upper_bound(hidden_.begin(), hidden_.end(), range.begin,
                                   [](std::uint32_t o, const SourceRange& r) { return o < r.end; });
    for (; run != runs_.end() && run->range.begin < range.end; ++run) {
      // Runs that are not shown or lie fully in a hidden range are passed over, so a heading takes
      // its spacing from its words and not from its marks. Both lists are in source order, so
      // `hidden` only ever moves forward.
      if (!shows(doc_.runs.roles(*run))) continue;
      while (hidden != hidden_.end() && hidden->end <= run->range.begin) ++hidden;
      if (hidden != hidden_.end() && hidden->contains(SourceRange{run->range.begin, run->range.end})) continue;
      std::uint32_t set = styleOf(run->roleSet);
      // Marks the set so that blockSets reports it to the style block.
      usedBlocks_[set] = true;
      return " " + blockClass(set);
    }
    return {};
  }

  // The shown text of a range, each run in its class; hidden marks, bullets and boxes left out.
  void text(SourceRange range) {
    std::uint32_t open = kNoSet;
    forEachShownPiece(doc_.runs, hidden_, range, [&](const RoleRun& run, SourceRange piece) {
      if (!shows(doc_.runs.roles(run))) return true;
      // Neighbouring pieces of the same role set share one span: sets 4, 4, 7 give two spans. The
      // last span is closed before returning, so no span crosses an element's tag.
      if (open != run.roleSet) {
        if (open != kNoSet) out_ += "</span>";
        open = run.roleSet;
        out_ += "<span class=\"" + spanClass(useSpan(open)) + "\">";
      }
      escaped(ast_.source(piece));
      return true;
    });
    if (open != kNoSet) out_ += "</span>";
  }

  // Role sets that differ only in what no style reads (a code block's language) share one
  // class: the first such set stands for the others.
  std::uint32_t styleOf(std::uint32_t set) {
    if (stylesOf_[set] != kNoSet) return stylesOf_[set];
    auto style = [&](const HtmlTheme& theme) -> const void* {
      return set < theme.styles.size() ? theme.styles[set] : nullptr;
    };
    // Two sets count as equal if both themes give them the same style pointers. If sets 3 and 7
    // match and 3 is asked for first, both map to 3, and only 3 is marked as used. stylesOf_
    // remembers the answer for each set.
    auto [it, inserted] = classes_.try_emplace({style(doc_.light), style(doc_.dark)}, set);
    return stylesOf_[set] = it->second;
  }
  std::uint32_t useSpan(std::uint32_t set) {
    set = styleOf(set);
    usedSpans_[set] = true;
    return set;
  }

  // The shown text of a range without markup: hidden marks left out, references decoded.
  std::string plainText(SourceRange range) {
    // The result is not escaped; whoever writes it into the page has to do that.
    std::string out;
    forEachShownPiece(doc_.runs, hidden_, range, [&](const RoleRun& run, SourceRange piece) {
      std::string_view text = ast_.source(piece);
      out += doc_.runs.roles(run).has(Role::characterReference) ? entities_.decoded(text) : text;
      return true;
    });
    return out;
  }

  void spanned(std::uint32_t set, std::string_view text) {
    // No run means no class, and useSpan cannot take kNoSet.
    if (set == kNoSet) return escaped(text);
    out_ += "<span class=\"" + spanClass(useSpan(set)) + "\">";
    escaped(text);
    out_ += "</span>";
  }

  struct Heading {
    NodeIndex node;
    std::string text;
    std::string slug;
  };

  const HtmlDocument& doc_;
  const AST& ast_;
  const std::vector<RoleRun>& runs_;
  const HiddenRanges& hidden_;
  const HtmlCallbacks& callbacks_;
  std::vector<bool> usedSpans_;
  std::vector<bool> usedBlocks_;
  std::vector<std::uint32_t> stylesOf_;
  std::map<std::pair<const void*, const void*>, std::uint32_t> classes_;
  std::vector<Heading> headings_;
  // Shared by plainText and the entity case in inlineElement, so heading text and body text decode
  // references alike.
  CharacterReferences entities_;
  std::unordered_map<std::string, int> footnoteReferences_;
  // Names of the raw tags now open, outermost first; rawFrames_ holds the sizes this list had when
  // each enclosing element began.
  std::vector<std::string> openRaw_;
  std::vector<std::size_t> rawFrames_;
  std::string prefix_;  // shown at the start of the next block (a task's box)
  std::string suffix_;  // shown at the end of block `suffixAfter_` (a footnote's back link)
  NodeIndex suffixAfter_ = fennel::kNoNode;
  std::string out_;
};

// 'sha256-…' of the style block, so the policy admits that block and no other style.
std::string styleHash(std::string_view css) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(css.data()), static_cast<gssize>(css.size()));
  std::uint8_t digest[32];
  // Passed in as the buffer's size and set to the number of bytes written, which is 32 for
  // SHA-256.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  std::string out = "'sha256-";
  appendBase64(out, std::span<const std::uint8_t>(digest, length));
  out += "'";
  return out;
}

}  // namespace

std::string renderHtml(const HtmlDocument& document, const HtmlOptions& options) {
  Renderer renderer(document, options);
  // Has to come before the style block, which is built from the sets that rendering marked as
  // used.
  std::string body = renderer.body();
  std::string css =
      htmlStyleBlock(document.light, document.dark, renderer.spanSets(), renderer.blockSets(), options.callbacks);
  std::string out;
  out.reserve(body.size() + css.size() + 1024);
  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  // First in the head, before anything it governs.
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src ";
  // The browser hashes the exact text between the style tags, so `css` must go in below unchanged.
  // Even an added line break there would make the policy refuse the whole style block.
  out += styleHash(css);
  out += "; base-uri 'none'; form-action 'none'\">\n";
  out += "<meta name=\"referrer\" content=\"no-referrer\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
  // The title is plain text from the options, so it is escaped here; the CSS and the body are
  // already finished markup and go in as they are.
  appendHtmlEscaped(out, options.title);
  out += "</title>\n<style>";
  out += css;
  out += "</style>\n</head>\n<body>\n<main>\n";
  out += body;
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace scribe
