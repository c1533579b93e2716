/*
 * Checks how Markdown source becomes display text with attachments and how it is restored, along
 * with the ranges, structure and attributes read from it. Each test builds its own storage through
 * load(), so no state passes from one test to another. Two index spaces run through the tests:
 * source positions, where an image is its full Markdown text, and display positions, where it is
 * one character. display() and attachmentsOf() turn a storage into plain strings that can be
 * compared with literals, and many tests search the display string to find the index they ask
 * about.
 */
#include "Scribe/MDTextStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Fennel/AST.h"
#include "Scribe/MDThemeDecorator.h"
#include "Scribe/internal/TreeOutline.h"

namespace scribe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Its size in bytes is what display() steps over, while in the UTF-16 ranges below an attachment
// counts as 1.
constexpr std::string_view kObject = kAttachmentCharacter;

// A failed setString is reported but does not end the test, so the caller still gets a storage and
// its own checks run as well.
std::shared_ptr<MDTextStorage> load(std::string_view text) {
  auto storage = MDTextStorage::create();
  EXPECT_TRUE(storage->setString(std::string(text)));
  return storage;
}

// "kind@index:represented" for every attachment, in display order.
std::vector<std::string> attachmentsOf(const MDTextStorage& storage) {
  std::vector<std::string> out;
  // The stop flag is left alone so that the walk reaches the end. The index counts display
  // positions: a diagram after "```mermaid\ng\n```" is reported at 16, the length of the fence
  // text before it.
  storage.enumerateAttachments({0, storage.length()}, [&](const auto& attachment, std::size_t index, bool&) {
    out.push_back(std::string(attachmentKindName(attachment->kind())) + "@" + std::to_string(index) + ":" +
                  attachment->representedText());
  });
  return out;
}

// Swaps each attachment character for a one-byte "@". For otherwise ASCII text a byte offset in
// the result therefore equals the UTF-16 index in the storage, which is why tests can pass find()
// results straight to it. Text with other characters needs a conversion first.
std::string display(const MDTextStorage& storage) {
  std::string text = storage.string();
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t found = text.find(kObject, at);
    // When nothing more is found, found is npos and the count stays far larger than what is left,
    // so substr takes the whole tail before the loop breaks.
    out += text.substr(at, found - at);
    if (found == std::string::npos) break;
    out += "@";
    at = found + kObject.size();
  }
  return out;
}

// Malformed input must survive too: broken UTF-8, lone carriage returns and embedded NULs have to
// come back unchanged, since whatever is lost here would be lost from the user's document.
TEST(MDTextStorageTest, SourceComesBackByteForByte) {
  const struct {
    const char* name;
    // A std::string rather than a const char*, because the NUL case needs its explicit length of
    // 9. A C string would end after the "a".
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"CRLF", "# A\r\n\r\n- [ ] t\r\n- b\r\n\r\n| a |\r\n|---|\r\n| 1 |\r\n"},
      {"lone CR", "# A\r- x\r\rtext $y$\r"},
      {"invalid UTF-8", "# \xFF\xFE\n\n- [x] \xC3\n\n![\x80](a\xE2\x82.png)\n\xF0\x9F"},
      {"NUL", std::string("a\0b\n\n- \0\n", 9)},
      {"byte order mark and front matter", "\xEF\xBB\xBF---\ntitle: x\n---\n# H\n"},
      {"no final line end", "text with ![i](a.png)"},
      {"every attachment kind",
       "# H\n\n- [ ] t\n1. n\n\n$x$ $$y$$\n\n$$\nz\n$$\n\n```mermaid\ngraph\n```\n\n|a|\n|-|\n|1|\n\n![i](a.png) "
       "![p](b.pdf) ![r][l]\n\n[l]: c.gif\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto storage = load(c.text);
    EXPECT_EQ(storage->stringByExpandingTextAttachments(), c.text);
    // A substring that covers everything must carry enough in its attachments to rebuild the
    // source without the storage.
    EXPECT_EQ(storage->attributedSubstring({0, storage->length()}).stringByExpandingTextAttachments(), c.text);
    // Lengths are in UTF-16 units, not bytes: length() measures the display text and
    // sourceLength() the Markdown behind it.
    EXPECT_EQ(storage->length(), orvane::platform::utf16Length(storage->string()));
    EXPECT_EQ(storage->sourceLength(), orvane::platform::utf16Length(c.text));
    // The tree held by the storage must have the same outline as a fresh parse of the same source.
    EXPECT_EQ(internal::outlineOf(*storage), internal::outlineOf(*fennel::AST::fromMarkdown(c.text)));
  }
}

TEST(MDTextStorageTest, ConstructsBecomeTheirAttachments) {
  const struct {
    const char* name;
    const char* markdown;
    // Markers, task boxes, images and tables replace their source, so the display shrinks.
    // Formulas and diagrams are added beside source that stays visible, so "$x$" grows from 3
    // positions to 4.
    const char* display;
    // Indexes refer to the display column. In "@ @ a\n  @ @ b\n" the first line takes positions 0
    // to 5 and the indent 6 and 7, which puts the second marker at 8 and its box at 10.
    std::vector<std::string> attachments;
  } kCases[] = {
      {"heading marks", "## Title\nSetext\n===\n", "@ Title\nSetext\n===\n", {"heading@0:##"}},
      {"list markers and task boxes",
       "- [ ] a\n  1. [x] b\n",
       "@ @ a\n  @ @ b\n",
       {"listMarker@0:-", "taskBox@2:[ ]", "listMarker@8:1.", "taskBox@10:[x]"}},
      {"formulas sit in front of their source",
       "a $x$ b\n\n$$\ny\n$$\n",
       "a @$x$ b\n\n@$$\ny\n$$\n",
       {"math@2:$x$", "math@10:$$\ny\n$$"}},
      {"a diagram follows its fenced code",
       "```mermaid\ng\n```\n",
       "```mermaid\ng\n```@\n",
       {"diagram@16:```mermaid\ng\n```"}},
      {"plain fenced code has none", "```js\ng\n```\n", "```js\ng\n```\n", {}},
      {"a table is one attachment",
       "x\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\ny",
       "x\n\n@\n\ny",
       {"table@3:| a | b |\n|---|---|\n| 1 | 2 |"}},
      {"images and file previews",
       "![a](p.PNG) ![b](data:image/png;base64,AA==) ![c](doc.pdf) ![d](https://x.y/z)",
       "@ @ @ @",
       {"image@0:![a](p.PNG)", "image@2:![b](data:image/png;base64,AA==)", "file@4:![c](doc.pdf)",
        "file@6:![d](https://x.y/z)"}},
      {"a link is text", "[a](p.png)", "[a](p.png)", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto storage = load(c.markdown);
    EXPECT_EQ(display(*storage), c.display);
    EXPECT_EQ(attachmentsOf(*storage), c.attachments);
  }
}

TEST(MDTextStorageTest, ImagesKnowTheirPathAndLabel) {
  // The first image has an inline path in angle brackets, which allow the space, and a title that
  // must not end up in the path. The second is written "Logo" but defined as "logo", so it tests
  // that labels match without regard to case while the label keeps its written form.
  auto storage = load("![a](<my pic.png> \"t\") ![b][Logo]\n\n[logo]: img/logo.svg\n");
  auto inlineImage = std::dynamic_pointer_cast<MDImageTextAttachment>(storage->attachmentAtIndex(0));
  auto referenceImage = std::dynamic_pointer_cast<MDImageTextAttachment>(storage->attachmentAtIndex(2));
  ASSERT_TRUE(inlineImage && referenceImage);
  EXPECT_EQ(inlineImage->filePath(), "my pic.png");
  EXPECT_EQ(inlineImage->referenceLabel(), std::nullopt);
  EXPECT_EQ(referenceImage->filePath(), "img/logo.svg");
  EXPECT_EQ(referenceImage->referenceLabel(), "Logo");
  EXPECT_TRUE(inlineImage->isFileBacked() && inlineImage->isViewAttachment());

  // Pointing the definition elsewhere gives the image its new path.
  auto [begin, end] = storage->sourceBytesFromDisplayRange({0, storage->length()});
  (void)begin;
  const std::string source = storage->stringByExpandingTextAttachments();
  const auto at = static_cast<std::uint32_t>(source.find("img/logo.svg"));
  // The offsets are source bytes, and 12 is the length of "img/logo.svg". The edit touches only
  // the definition, not the image that uses it, so the new path has to reach an attachment
  // elsewhere in the text.
  storage->replaceSourceBytes(at, at + 12, AttributedText("new.gif"));
  auto repointed = std::dynamic_pointer_cast<MDImageTextAttachment>(storage->attachmentAtIndex(2));
  ASSERT_TRUE(repointed);
  EXPECT_EQ(repointed->filePath(), "new.gif");
  // Both values date from before the edit: end was converted earlier and source is a copy of the
  // old text. The full display range must map to the end of the source bytes.
  EXPECT_EQ(end, source.size());
}

TEST(MDTextStorageTest, ConvertsBetweenStringAndDisplayRanges) {
  // "@$x$ and @ x" with the formula's attachment in front and the image replacing its source.
  auto storage = load("$x$ and ![i](a.png) x");
  // In the source the image takes 8 to 18 and the whole text is 21 long; in the display the image
  // is at 9 and the length is 12. So {18, 100} starts on the image's closing parenthesis, grows
  // back to 9 and is cut off at 12, which gives {9, 3}.
  const struct {
    const char* name;
    Utf16Range string;
    Utf16Range display;
  } kCases[] = {
      {"the formula's source, without its attachment", {0, 3}, {1, 3}},
      {"a caret in front of the formula goes after its attachment", {0, 0}, {1, 0}},
      {"the whole image", {8, 11}, {9, 1}},
      {"part of the image grows to all of it", {10, 3}, {9, 1}},
      {"after the image", {19, 2}, {10, 2}},
      {"past the end is clamped", {18, 100}, {9, 3}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storage->attributedStringRangeFromStringRange(c.string), c.display);
  }
  // The way back: one display character widens to the 11 source characters of the image.
  EXPECT_EQ(storage->stringRangeFromAttributedStringRange({9, 1}), (Utf16Range{8, 11}));
  // Display positions 5 to 10 are "and @ ", and the image in it expands to its source. A formula's
  // attachment expands to nothing, because its source already stands next to it as text and would
  // otherwise appear twice.
  EXPECT_EQ(storage->stringByExpandingTextAttachmentsInRange({5, 6}), "and ![i](a.png) ");
  EXPECT_EQ(storage->stringByExpandingTextAttachmentsInRange({0, 1}), "");  // the formula's attachment alone
}

TEST(MDTextStorageTest, EnumeratesStructureInRangesWithAStopFlag) {
  auto storage = load(
      "See [one][a] and [two][B], $m$ and [^1].\n"
      "\n"
      "$$\nx\n$$\n"
      "\n"
      "```js\ncode\n```\n"
      "\n"
      "[a]: /first\n"
      "[b]: <second place>\n"
      "[^1]: The note.\n");
  const Utf16Range all{0, storage->length()};
  std::vector<std::string> seen;
  // The label range leaves out the brackets, and the label keeps the case in which the reference
  // was written, so "B" stays "B" although its definition says "b".
  storage->enumerateReferenceInRange(all, EnumerationOptions::none, [&](const ReferenceInfo& info, bool&) {
    seen.push_back(info.label + "=" + storage->stringByExpandingTextAttachmentsInRange(info.labelRange));
  });
  EXPECT_THAT(seen, ElementsAre("a=a", "B=B"));
  seen.clear();
  // Reverse order starts from the last reference, and setting stop must end the walk at once.
  // Without either one the result would hold more than "B" or begin with "a".
  storage->enumerateReferenceInRange(all, EnumerationOptions::reverse, [&](const ReferenceInfo& info, bool& stop) {
    seen.push_back(info.label);
    stop = true;
  });
  EXPECT_THAT(seen, ElementsAre("B"));
  seen.clear();
  storage->enumerateReferenceDefinitionInRange(
      all, EnumerationOptions::none,
      [&](const ReferenceDefinitionInfo& info, bool&) { seen.push_back(info.label + "->" + info.destination); });
  EXPECT_THAT(seen, ElementsAre("a->/first", "b->second place"));
  seen.clear();
  // References and definitions come from the same walk. A definition's range covers only its
  // marker "[^1]:", not the note after it.
  storage->enumerateFootnotesInRange(all, EnumerationOptions::none, [&](const FootnoteInfo& info, bool&) {
    seen.push_back(storage->stringByExpandingTextAttachmentsInRange(info.range) +
                   (info.type == fennel::FootnoteType::reference ? " reference" : " definition"));
  });
  EXPECT_THAT(seen, ElementsAre("[^1] reference", "[^1]: definition"));
  seen.clear();
  // This walk and the next two append to one list without clearing it, so the expected order is
  // the order of the calls, not the order in the text. A block's range includes its final line
  // end, while inline math content leaves out the dollar signs.
  storage->enumerateMathBlockInRange(all, EnumerationOptions::none, [&](const MathInfo& info, bool&) {
    seen.push_back(storage->stringByExpandingTextAttachmentsInRange(info.range));
  });
  storage->enumerateInlineMathInRange(all, EnumerationOptions::none, [&](const MathInfo& info, bool&) {
    seen.push_back(storage->stringByExpandingTextAttachmentsInRange(info.content));
  });
  storage->enumerateFencedCodeInRange(all, EnumerationOptions::none, [&](const FencedCodeInfo& info, bool&) {
    seen.push_back(info.info + ":" + storage->stringByExpandingTextAttachmentsInRange(info.content));
  });
  EXPECT_THAT(seen, ElementsAre("$$\nx\n$$\n", "m", "js:code"));

  // A range limits what is seen: only the first line's references.
  seen.clear();
  // "See [one][a]" is exactly 12 characters long, so the range ends where the first reference
  // does, and the second, later on the same line, must not be reported.
  storage->enumerateReferenceInRange({0, 12}, EnumerationOptions::none,
                                     [&](const ReferenceInfo& info, bool&) { seen.push_back(info.label); });
  EXPECT_THAT(seen, ElementsAre("a"));
}

TEST(MDTextStorageTest, AnswersWhatIsAtAnIndex) {
  // Display: "@$x$ [t][r] [^n]\n\n@ @ a\n  > @ b\n\n@\n\n[r]: /u\n[^n]: note\n"
  auto storage = load("$x$ [t][r] [^n]\n\n- a\n  > - b\n\n|a|\n|-|\n\n[r]: /u\n[^n]: note\n");
  const std::string text = display(*storage);
  // Finds the first occurrence, so the needle decides which of two similar places is meant: "[^n]"
  // lands on the reference in the first line, while "[^n]:" with its colon lands on the
  // definition.
  auto at = [&](std::string_view needle) { return text.find(needle); };

  EXPECT_EQ(storage->mathRangeAtIndex(0), (Utf16Range{0, 4}));  // the attachment and "$x$"
  EXPECT_EQ(storage->mathRangeAtIndex(2), (Utf16Range{0, 4}));
  EXPECT_EQ(storage->mathRangeAtIndex(5), kNotFoundRange);

  EXPECT_EQ(storage->footnoteRangeAtIndex(at("[^n]") + 1), (Utf16Range{at("[^n]"), 4}));
  EXPECT_EQ(storage->footnoteRangeAtIndex(at("[^n]:") + 1), (Utf16Range{at("[^n]:"), 5}));
  EXPECT_EQ(storage->footnoteRangeAtIndex(0), kNotFoundRange);

  // Asking from the text part "[t]" leads to the label part of the same reference. The search for
  // "[r]" stops at the first line, so the expected range is the reference's own label and not the
  // one in the definition.
  EXPECT_EQ(storage->referenceLabelRangeForReferenceAtIndex(at("[t]")), (Utf16Range{at("[r]") + 1, 1}));
  EXPECT_EQ(storage->referenceLabelRangeForReferenceAtIndex(at("[r]:") + 1), (Utf16Range{at("[r]:") + 1, 1}));
  EXPECT_TRUE(storage->isRangeInsideReference({at("[t]") + 1, 2}));
  // A definition's label has a label range but does not count as being inside a reference.
  EXPECT_FALSE(storage->isRangeInsideReference({at("[r]:") + 1, 0}));

  auto outer = storage->listOrBlockquoteItemInfoAtIndex(at("@ a") + 2);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->listLevel, 0);
  EXPECT_EQ(outer->markerRange, (Utf16Range{at("@ a"), 1}));
  // The innermost item wins. The quote between the two items takes a level of its own, so the
  // inner item is at 2 and not 1.
  auto inner = storage->listOrBlockquoteItemInfoAtIndex(at("@ b") + 2);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->listLevel, 2);  // inside the item's quote
  EXPECT_FALSE(inner->isBlockquote);
  EXPECT_FALSE(storage->listOrBlockquoteItemInfoAtIndex(0));

  // The line end after "@" is needed to tell the table from the list marker in "\n\n@ a". Adding 2
  // skips the two line ends in front of it.
  const std::size_t table = at("\n\n@\n") + 2;
  ASSERT_TRUE(storage->tableAttachmentAtIndex(table));
  EXPECT_FALSE(storage->tableAttachmentAtIndex(0));  // a formula
  EXPECT_EQ(storage->rangeOfTextAttachment(*storage->tableAttachmentAtIndex(table)), (Utf16Range{table, 1}));
  // An attachment that was created on its own and never placed in this storage has no range, even
  // though its kind matches the table's.
  auto stranger = TNTextAttachment::create(AttachmentKind::table, "|a|");
  EXPECT_EQ(storage->rangeOfTextAttachment(*stranger), kNotFoundRange);
}

TEST(MDTextStorageTest, LinksAndFencedCodeCarryWhatAClickNeeds) {
  const std::string reference(kMDReferenceURLString), label(kMDReferenceURLLabel), footnote(kMDFootnoteURLString);
  const struct {
    const char* markdown;
    const char* needle;  // the index looked at: where this first occurs in the display text
    // Empty means that no link may be present at that index. The search is case-sensitive, so
    // "lab]:" skips "[Lab]" and lands on the definition.
    std::optional<std::string> link;
  } kCases[] = {
      {"see [web](https://a.b/c \"t\") now", "web", "https://a.b/c"},
      {"see [web](<a b.md>) now", "](", "a b.md"},
      {"<https://x.y/z>", "x.y", "https://x.y/z"},
      {"<me@host.org>", "host", "mailto:me@host.org"},
      {"go to www.example.com now", "example", "http://www.example.com"},
      {"[text][Lab]\n\n[lab]: https://d.e\n", "text", reference},
      {"[text][Lab]\n\n[lab]: https://d.e\n", "Lab", label},
      {"[text][Lab]\n\n[lab]: https://d.e\n", "lab]:", label},
      {"[text][Lab]\n\n[lab]: https://d.e\n", "d.e", "https://d.e"},
      {"[lab][] and [lab]\n\n[lab]: u\n", "lab]", reference},
      {"[lab][] and [lab]\n\n[lab]: u\n", "d [lab", std::nullopt},
      {"x[^1]\n\n[^1]: note\n", "^1]\n", footnote},
      {"x[^1]\n\n[^1]: note\n", "^1]:", footnote},
      {"x[^1]\n\n[^1]: note\n", "note", std::nullopt},
      {"x[^undefined] y", "undefined", footnote},
      {"`[a](b)` and `<https://c.d>`", "a](", std::nullopt},
      {"plain text", "text", std::nullopt},
      {"[outer ![i](p.png) text](https://o.p)", "@", "https://o.p"},
      {"- one [a](b)\n- two\n  > - [x](u) y\n- three [z](v)\n", "x", "u"},
      {"- one [a](b)\n- two\n  > - [x](u) y\n- three [z](v)\n", "z", "v"},
      {"- one [a](b)\n- two\n  > - [x](u) y\n- three [z](v)\n", "two", std::nullopt},
  };
  // Links come from the structure of the text and not from its styling, so both passes expect the
  // same values. Font size shows that styling really happened: it must be present in the second
  // pass and absent in the first.
  for (bool styled : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.markdown) + " at " + c.needle + (styled ? ", styled" : ""));
      auto storage = load(c.markdown);
      if (styled) {
        storage->setDecorator(MDThemeDecorator::fromTheme(nullptr));
        storage->styleBlocks(true);
      }
      // These cases are ASCII, so the byte offset can serve directly as the display index.
      const std::size_t index = display(*storage).find(c.needle);
      ASSERT_NE(index, std::string::npos);
      auto value = storage->attributeAtIndex(attribute::kLink, index);
      EXPECT_EQ(value ? std::optional(std::get<std::string>(*value)) : std::nullopt, c.link);
      // The same through every way attributes are read.
      const TextAttributes attributes = storage->attributesAtIndex(index);
      EXPECT_EQ(attributes.contains(attribute::kLink), c.link.has_value());
      EXPECT_EQ(attributes.contains(attribute::kFontSize), styled);
      // Cutting out the whole text keeps every index as it was; cutting out one character moves it
      // to 0. Both copies must carry exactly the attributes the storage reports.
      EXPECT_EQ(storage->attributedSubstring({0, storage->length()}).attributesAtIndex(index), attributes);
      EXPECT_EQ(storage->attributedSubstring({index, 1}).attributesAtIndex(0), attributes);
    }
  }

  // A diagram's attachment follows its fence: the text before it is the fenced code.
  auto storage = load("Intro\n\n```mermaid\ngraph TD\n```\n\nafter\n");
  const std::size_t diagram = display(*storage).find('@');
  ASSERT_TRUE(storage->attachmentAtIndex(diagram) && storage->attachmentAtIndex(diagram)->isMermaid());
  Utf16Range code;
  // The last argument receives the range over which the value applies. The attachment is at 30
  // here, so diagram - 1 is the last backtick of the fence.
  auto info = storage->attributeAtIndex(attribute::kFencedCode, diagram - 1, &code);
  ASSERT_TRUE(info);
  EXPECT_EQ(std::get<std::string>(*info), "mermaid");
  EXPECT_EQ(code, storage->fencedCodeRangeAtIndex(diagram - 1));
  // The block's range is {7, 25}: it reaches past the closing fence and takes in the attachment
  // and the final line end.
  EXPECT_EQ(display(*storage).substr(code.location, code.length), "```mermaid\ngraph TD\n```@\n");
  EXPECT_FALSE(storage->attributeAtIndex(attribute::kFencedCode, 0));
  // The index just past the end is allowed and yields no value.
  EXPECT_FALSE(storage->attributeAtIndex(attribute::kFencedCode, storage->length()));
}

TEST(MDTextStorageTest, BracketsWhoseLabelHasNoDefinitionAreReferencesToo) {
  // The parser leaves these as text; a click on them still reaches the reference path, with
  // the label a new definition would take.
  const struct {
    const char* markdown;
    const char* needle;                // where the click lands: its first occurrence in the display
    // The label as written: the second pair of brackets in "[text][Label]", but the first pair in
    // "[Collapsed][]", where the second is empty. A line break inside the brackets is kept.
    std::optional<std::string> label;  // none: no reference there
  } kCases[] = {
      {"see [the text][Some Label] here", "the text", "Some Label"},
      {"see [the text][Some Label] here", "Label", "Some Label"},
      {"see [Collapsed][] here", "lapsed", "Collapsed"},
      {"see [shortcut] here", "short", "shortcut"},
      {"see ![alt][pic] here", "alt", "pic"},
      {"# Heading [h]\n", "h]", "h"},
      {"* [two\nlines] in an item\n", "lines", "two\nlines"},
      {"[a][b] with CRLF\r\n", "a]", "b"},
      {"[ü 😀][] after", "😀", "ü 😀"},
      // Not where brackets make a reference.
      {"`[code]` span", "code", std::nullopt},
      {"$[math]$ here", "math", std::nullopt},
      {"```\n[fenced]\n```\n", "fenced", std::nullopt},
      {"[[wiki]] link", "wiki", std::nullopt},
      {"[^note] marker", "note", std::nullopt},
      {"\\[escaped] text", "escaped", std::nullopt},
      {"<span title=\"[html]\">x</span>", "html", std::nullopt},
      {"- [ ] task\n", "@", std::nullopt},  // the task's box
      {"- [x] done\n", "@", std::nullopt},
      {"[  ] blank", " ]", std::nullopt},
      {"[a [nested] b]", "a [", std::nullopt},
      {"[text](https://a.b) link", "text", std::nullopt},
  };
  const std::string reference(kMDReferenceURLString);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.markdown) + " at " + c.needle);
    auto storage = load(c.markdown);
    const std::size_t byte = display(*storage).find(c.needle);
    ASSERT_NE(byte, std::string::npos);
    // Some needles follow characters outside ASCII, so the byte offset must be converted. In "[ü
    // 😀][]" the emoji starts at byte 4 but at UTF-16 index 3, because "ü" takes two bytes and one
    // unit.
    const std::size_t index = orvane::platform::utf16Length(display(*storage).substr(0, byte));
    const Utf16Range label = storage->referenceLabelRangeForReferenceAtIndex(index);
    auto link = storage->attributeAtIndex(attribute::kLink, index);
    if (!c.label) {
      EXPECT_EQ(label, kNotFoundRange);
      if (link) {
        EXPECT_NE(std::get<std::string>(*link), reference);
      }
      continue;
    }
    ASSERT_NE(label, kNotFoundRange);
    EXPECT_EQ(storage->stringByExpandingTextAttachmentsInRange(label), *c.label);
    ASSERT_TRUE(link);
    EXPECT_EQ(std::get<std::string>(*link), reference);
  }
}

TEST(MDTextStorageTest, AReferenceFollowsItsDefinitionComingAndGoing) {
  auto storage = load("Intro [site][Key] and [Key].\n\nMiddle.\n\nEnd.\n");
  // Counts the references the enumeration reports, which needs a matching definition. clickable()
  // asks about the link attribute instead, which is there with or without one, and the test relies
  // on that difference.
  auto references = [&] {
    std::size_t count = 0;
    storage->enumerateReferenceInRange({0, storage->length()}, EnumerationOptions::none,
                                       [&](const ReferenceInfo&, bool&) { ++count; });
    return count;
  };
  // The link is checked first, so text without one gives false and the variant is not read. The
  // label must be "Key" as written in the reference, even once "[key]" is defined. The needle
  // "Key]." with its full stop picks the second reference.
  auto clickable = [&](std::string_view needle) {
    const std::size_t index = display(*storage).find(needle);
    auto link = storage->attributeAtIndex(attribute::kLink, index);
    return link && std::get<std::string>(*link) == kMDReferenceURLString &&
           storage->stringByExpandingTextAttachmentsInRange(storage->referenceLabelRangeForReferenceAtIndex(index)) ==
               "Key";
  };
  EXPECT_EQ(references(), 0u);
  EXPECT_TRUE(clickable("site"));
  EXPECT_TRUE(clickable("Key]."));

  // A definition typed far below makes both links; taking it away makes them text again.
  const std::string definition = "\n[key]: https://k.example\n";
  // The definition begins with a line end, which leaves a blank line after "End."; in Markdown a
  // definition cannot interrupt a paragraph. Both references are far from the edited place, so
  // updating only the paragraph around the edit would miss them.
  storage->replaceCharacters({storage->length(), 0}, definition);
  EXPECT_EQ(references(), 2u);
  EXPECT_TRUE(clickable("site"));
  EXPECT_TRUE(clickable("Key]."));
  // The size in bytes serves as a display length because the definition is ASCII and holds no
  // attachment.
  storage->replaceCharacters({storage->length() - definition.size(), definition.size()}, "");
  EXPECT_EQ(references(), 0u);
  EXPECT_TRUE(clickable("site"));
  EXPECT_TRUE(clickable("Key]."));
  EXPECT_EQ(storage->stringByExpandingTextAttachments(), "Intro [site][Key] and [Key].\n\nMiddle.\n\nEnd.\n");
}

TEST(MDTextStorageTest, SyntaxTreeAnswersFootnotesByLabelAndKeepsRuleSwitches) {
  auto storage = load("Intro [^Note] and [^note].\n\n[^NOTE]: Text\n  more\n");
  MDSyntaxTree& ast = storage->ast();
  // All three spellings of the label match "note", and the first reference in the text is the one
  // returned: "Intro " takes 6 positions and "[^Note]" 7.
  EXPECT_EQ(ast.footnoteReferenceRangeForLabel("note"), (Utf16Range{6, 7}));
  // The indented second line belongs to the note, so the length is 14 for the first line plus 7
  // for "  more\n".
  EXPECT_EQ(ast.footnoteDefinitionRangeForLabel("note"), (Utf16Range{28, 21}));  // with its final line end
  EXPECT_FALSE(ast.footnoteDefinitionRangeForLabel("other"));
  // Rules are on by default and are switched by name; a disabled rule must read back as disabled
  // on the same tree.
  EXPECT_TRUE(ast.isRuleEnabled("Hashtag"));
  ast.disableRule("Hashtag");
  EXPECT_FALSE(ast.isRuleEnabled("Hashtag"));
}

TEST(MDTextStorageTest, BaselineOffsetCentresOnTheText) {
  auto storage = load("text");
  EXPECT_DOUBLE_EQ(storage->baselineOffsetForAttachmentAtIndex(0, 10.5), 0.0);  // (15 × 0.7 − 10.5) / 2
  AttributedText big("x", {{std::string(attribute::kFontSize), 30.0}});
  // With an explicit font size of 30 the same formula gives (30 × 0.7 − 1) / 2 = 10. The storage
  // above has no size set, so the default of 15 applies there.
  EXPECT_DOUBLE_EQ(big.baselineOffsetForAttachmentAtIndex(0, 1), 10.0);
}

}  // namespace
}  // namespace scribe
