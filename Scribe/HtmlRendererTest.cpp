/*
 * Turns short Markdown notes into HTML and compares the result with expected fragments, then tests
 * the text helpers on their own. A note goes through html(), which runs the export with a fixed
 * title; body() cuts out the main element's content and markup() drops the numbered style classes,
 * so expectations do not depend on role-set numbers. A second group walks the tags of the whole
 * document against a table of permitted elements and attributes, using notes that try to bring
 * script or foreign elements into the page. The last tests feed tables of inputs straight to the
 * helpers.
 */
#include "Scribe/HtmlRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <map>
#include <set>

#include "Scribe/HtmlExport.h"
#include "Scribe/HtmlText.h"
#include "Scribe/StyleTestSupport.h"

namespace scribe {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Takes a note from Markdown text to the finished document, with default sheets unless a test
// passes its own. A failed export is recorded as a test failure and gives an empty string, so the
// caller's checks still run instead of reading a missing value.
std::string html(const std::string& markdown, HtmlCallbacks callbacks = {}, const StyleSheet& light = StyleSheet{},
                 const StyleSheet& dark = StyleSheet{}) {
  HtmlOptions options;
  options.title = "Note";
  options.callbacks = std::move(callbacks);
  auto out = exportHtml(markdown, light, dark, options);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

// The part between <main> and </main>.
std::string body(const std::string& document) {
  // The 7 used below is the length of the opening tag with its newline, so the result starts at
  // the first block. A document lacking either tag gives an empty string.
  std::size_t begin = document.find("<main>\n");
  std::size_t end = document.find("</main>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return document.substr(begin + 7, end - begin - 7);
}

// The body with the spans of role-set classes and the block classes removed, so expectations
// read as markup.
std::string markup(const std::string& document) {
  // The loop moves over the body by position: a branch that recognises a numbered class advances
  // the index without copying, and everything else is copied one character at a time. A paragraph
  // of class "b3" holding a span of class "s1" around x thus comes out as a bare paragraph around
  // x.
  std::string text = body(document);
  std::string out;
  // Closing span tags all look alike, so this stack remembers for each open span whether its start
  // was dropped, and the matching end is dropped or kept to suit.
  std::vector<bool> roleSpans;  // open spans: whether each is a role-set span
  // An index past the end counts as no digit, so the branches need no bounds checks of their own.
  // The cast matters because isdigit is undefined for negative char values.
  auto numberAt = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 6, "<span ") == 0) {
      // The 14 characters end just after the s, and the digit that must follow tells a class such
      // as "s4" from a word that merely starts with s.
      bool role = text.compare(i, 14, "<span class=\"s") == 0 && numberAt(i + 14);
      roleSpans.push_back(role);
      if (role) {
        i = text.find('>', i) + 1;
        continue;
      }
    } else if (text.compare(i, 7, "</span>") == 0 && !roleSpans.empty()) {
      // Each closing tag takes one entry off the stack, also when the tag is kept; otherwise the
      // stack would fall out of step with the nesting.
      bool role = roleSpans.back();
      roleSpans.pop_back();
      if (role) {
        i += 7;
        continue;
      }
    } else if (text.compare(i, 9, " class=\"b") == 0 && numberAt(i + 9)) {
      // The whole attribute goes, up to and including its closing quote, so a class written after
      // the number would go with it.
      i = text.find('"', i + 9) + 1;
      continue;
    } else if ((text.compare(i, 2, " b") == 0 || text.compare(i, 2, " s") == 0) && numberAt(i + 2)) {
      // Handles a numbered class further on in a list: "task b12" becomes "task". Running text
      // passes through the same branch, so a test note must not rely on words such as "b2" or "s1"
      // after a space.
      for (i += 2; numberAt(i); ++i) {
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

// A note and the fragments its markup must contain; markup outside the fragments is not checked.
struct MarkupCase {
  const char* name;
  std::string markdown;
  std::vector<std::string> contains;
};

// The notes are rendered without callbacks, so a wiki link to the note's own heading still becomes
// a link while one to another note falls back to text. The repeated heading shows how identifiers
// stay distinct: the second "Intro now" gets "intro-now-1".
TEST(HtmlRendererTest, WritesEachConstructAsItsElement) {
  const MarkupCase kCases[] = {
      {"headings with their identifiers, marks hidden",
       "# Intro *now*\n\nSetext\n---\n\n# Intro now\n",
       {"<h1 id=\"intro-now\">Intro <em>now</em></h1>", "<h2 id=\"setext\">Setext</h2>",
        "<h1 id=\"intro-now-1\">Intro now</h1>"}},
      {"inline marks",
       "**b** *i* ~~s~~ `c<d>` $x^2$ a\\\nb",
       {"<p><strong>b</strong> <em>i</em> <del class=\"md\">s</del> <code>c&lt;d&gt;</code> "
        "<span class=\"math\">x^2</span> a<br>\nb</p>"}},
      {"lists: ordered with their start, nested, tasks with boxes",
       "3. three\n4. four\n\n- [ ] open\n- [x] done\n  - inner\n",
       {"<ol start=\"3\">\n<li><p>three</p>",
        "<li class=\"task\"><p><input type=\"checkbox\" class=\"task\" "
        "disabled>open</p>",
        "<input type=\"checkbox\" class=\"task\" disabled checked>done</p>\n<ul>\n<li><p>inner</p>"}},
      {"an empty task item keeps its box", "- [ ]\n", {"<li class=\"task\"><input type=\"checkbox\""}},
      {"quotes, rules, code with its language, math blocks, front matter",
       "---\ntitle: x\n---\n\n> a\n> b\n\n***\n\n```c++ {x}\nint a<b;\n```\n\n    indented\n\n$$\n\\sum x\n$$\n",
       {"<pre class=\"front-matter\">title: x</pre>", "<blockquote>\n<p>a\nb</p>\n</blockquote>", "<hr>",
        "<pre class=\"code\"><code class=\"language-c++\">int a&lt;b;</code></pre>",
        "<pre class=\"code\"><code>indented</code></pre>", "<div class=\"math-block\">\\sum x</div>"}},
      {"tables with the header's alignment per column",
       "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n",
       {"<thead>\n<tr><th class=\"al\">a</th><th class=\"ac\">b</th><th class=\"ar\">c</th></tr>",
        "<tbody>\n<tr><td class=\"al\">1</td><td class=\"ac\">2</td><td class=\"ar\">3</td></tr>"}},
      {"links: inline, reference, autolinks, bare addresses and e-mail",
       "[a](https://x.org/?q=1&r=2) [b][r] <https://y.org> www.z.org <me@host.org>\n\n[r]: /local/path.md\n",
       {"<a href=\"https://x.org/?q=1&amp;r=2\" rel=\"noreferrer noopener\">a</a>",
        "<a href=\"/local/path.md\" rel=\"noreferrer noopener\">b</a>", "<a href=\"https://y.org\"",
        "<a href=\"http://www.z.org\"", "<a href=\"mailto:me@host.org\""}},
      {"footnotes: references with identifiers, definitions with their label and a link back",
       "One[^n] two[^n].\n\n[^n]: Said *here*.\n",
       {"<a class=\"footnote-ref\" id=\"fnref-n\" href=\"#fn-n\">[n]</a>",
        "<a class=\"footnote-ref\" id=\"fnref-n-2\" href=\"#fn-n\">[n]</a>",
        "<div class=\"footnote\" id=\"fn-n\">\n<p>[n]: Said <em>here</em>.<a class=\"footnote-back\" "
        "href=\"#fnref-n\""}},
      {"wiki links to a heading of the note, and unresolved ones as text",
       "# Next steps\n\n[[#next steps]] [[Missing|label]]\n",
       {"<a class=\"wiki\" href=\"#next-steps\" rel=\"noreferrer noopener\">#next steps</a>",
        "<span class=\"wiki\">label</span>"}},
      {"character references decoded", "&copy; &#x41; &amp;lt;", {"<p>© A &amp;lt;</p>"}},
      {"allowed raw tags kept, well nested; others shown as text",
       "a <kbd>K</kbd> <sub>x *y</sub> z* <br/> </sup> <span>s</span>\n\n<sup>open",
       {"a <kbd>K</kbd> <sub>x <em>y&lt;/sub&gt; z</em> <br> &lt;/sup&gt; &lt;span&gt;s&lt;/span&gt;</sub></p>",
        "<p><sup>open</sup></p>"}},
      {"raw HTML blocks shown as source",
       "<div onclick=\"x()\">\nhi\n</div>\n",
       {"<pre class=\"html-block\">&lt;div onclick=&quot;x()&quot;&gt;\nhi\n&lt;/div&gt;</pre>"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string shown = markup(html(c.markdown));
    // Each fragment is looked for by itself, so the order of the fragments in the page is not
    // checked. EXPECT rather than ASSERT lets one run report all the missing ones.
    for (const auto& piece : c.contains) EXPECT_THAT(shown, HasSubstr(piece));
  }
}

TEST(HtmlRendererTest, ImagesComeFromTheCallerOrShowAPlaceholder) {
  // Keeps the destinations in the order the renderer asks for them, so the test can also prove
  // which images it did not ask about.
  std::vector<std::string> asked;
  HtmlCallbacks callbacks;
  callbacks.image = [&](std::string_view destination) -> std::optional<HtmlImage> {
    asked.emplace_back(destination);
    // The answers cover three outcomes: a type that may be shown, bytes whose type is refused
    // although the caller supplied them, and no image at all.
    if (destination == "assets/cat.png") return HtmlImage{"image/png", {0x89, 'P', 'N', 'G'}};
    if (destination == "page.html") return HtmlImage{"text/html", {'<', 'b', '>'}};
    return std::nullopt;
  };
  std::string shown =
      markup(html("![A cat](assets/cat.png) ![](gone/dog.png) ![x](page.html) ![far](HTTPS://example.org/a.png?x=1) "
                  "![e](data:image/gif;base64,R0lGODdh) ![h](data:text/html;base64,PHNjcmlwdD4=) ![r][ref]\n\n"
                  "[ref]: assets/cat.png\n",
                  callbacks));
  // Seven images lead to four questions. The web address and the two data URIs do not reach the
  // callback, and the reference image is asked for by the destination in its definition, not by
  // its label "ref".
  EXPECT_THAT(asked, ::testing::ElementsAre("assets/cat.png", "gone/dog.png", "page.html", "assets/cat.png"));
  // The four bytes 89 50 4E 47 encode as "iVBO" for the first three, then "Rw" and two padding
  // signs for the last.
  EXPECT_THAT(shown, HasSubstr("<img src=\"data:image/png;base64,iVBORw==\" alt=\"A cat\">"));
  // With no alternative text the placeholder shows just the last part of the path; with it, as in
  // the next check, the text comes first and the file name follows a dash.
  EXPECT_THAT(shown, HasSubstr("<span class=\"image-placeholder\">[image: dog.png]</span>"));
  EXPECT_THAT(shown, HasSubstr("[image: x — page.html]"));
  // A web image is not embedded. Its placeholder links to the address instead, with the scheme's
  // capitals kept as written.
  EXPECT_THAT(shown, HasSubstr("[image: far — <a href=\"HTTPS://example.org/a.png?x=1\""));
  EXPECT_THAT(shown, HasSubstr("<img src=\"data:image/gif;base64,R0lGODdh\" alt=\"e\">"));
  // A data URI of a refused type is described by its media type, so none of its payload appears in
  // the placeholder.
  EXPECT_THAT(shown, HasSubstr("[image: h — text/html]"));
  EXPECT_THAT(shown, HasSubstr("alt=\"r\">"));
}

TEST(HtmlRendererTest, WikiLinksLeadWhereTheCallerResolvesThem) {
  HtmlCallbacks callbacks;
  callbacks.wikiLink = [](std::string_view target, std::string_view anchor) -> std::optional<std::string> {
    if (target == "Garden Plan") return "file:///notes/Garden%20Plan.md";
    if (target == "Evil") return "javascript:alert(1)";
    // Reached only by targets the two lines above let through, which here is "Nowhere"; a link
    // written without an anchor must pass an empty one.
    EXPECT_EQ(anchor, "");
    return std::nullopt;
  };
  std::string shown = markup(html("[[Garden Plan#Beds|the plan]] [[Evil]] [[Nowhere]]", callbacks));
  EXPECT_THAT(shown, HasSubstr("<a class=\"wiki\" href=\"file:///notes/Garden%20Plan.md\" "
                               "rel=\"noreferrer noopener\">the plan</a>"));
  // The callback did return an address for "Evil", but its scheme is not navigable, so the link
  // ends up as text exactly like the one that could not be resolved.
  EXPECT_THAT(shown, HasSubstr("<span class=\"wiki\">Evil</span> <span class=\"wiki\">Nowhere</span>"));
}

// ---- Safety: whatever the note holds, the document holds only these elements and attributes.

const std::map<std::string, std::set<std::string>> kAllowedMarkup = {
    {"html", {}},
    {"head", {}},
    {"meta", {"charset", "http-equiv", "content", "name"}},
    {"title", {}},
    {"style", {}},
    {"body", {}},
    {"main", {}},
    {"h1", {"class", "id"}},
    {"h2", {"class", "id"}},
    {"h3", {"class", "id"}},
    {"h4", {"class", "id"}},
    {"h5", {"class", "id"}},
    {"h6", {"class", "id"}},
    {"p", {"class"}},
    {"span", {"class"}},
    {"em", {}},
    {"strong", {}},
    {"del", {"class"}},
    {"code", {"class"}},
    {"pre", {"class"}},
    {"div", {"class", "id"}},
    {"blockquote", {}},
    {"ul", {}},
    {"ol", {"start"}},
    {"li", {"class"}},
    {"input", {"type", "class", "disabled", "checked"}},
    {"table", {"class"}},
    {"thead", {}},
    {"tbody", {}},
    {"tr", {}},
    {"th", {"class"}},
    {"td", {"class"}},
    {"hr", {}},
    {"br", {}},
    {"img", {"src", "alt"}},
    {"a", {"class", "id", "href", "rel", "aria-label"}},
    {"kbd", {}},
    {"sub", {}},
    {"sup", {}},
    {"mark", {}},
    {"ins", {}},
    {"s", {}},
    {"u", {}},
    {"small", {}},
};

// Every tag of the document: its name and attributes, checked against the list; every href
// navigable and every src a data: image.
void expectOnlySafeMarkup(const std::string& document) {
  // The explicit length makes the check cover the whole document, and a NUL byte within that
  // length fails it too.
  ASSERT_TRUE(g_utf8_validate(document.data(), static_cast<gssize>(document.size()), nullptr));
  std::size_t i = document.find("<html>");
  ASSERT_NE(i, std::string::npos);
  std::size_t styleEnd = document.find("</style>");
  // Takes every raw "<" for the start of a tag. Text from the note must have been escaped by now,
  // so one that slipped through shows up here as an element or attribute missing from the table.
  while ((i = document.find('<', i)) != std::string::npos) {
    std::size_t end = document.find('>', i);
    ASSERT_NE(end, std::string::npos);
    std::string tag = document.substr(i + 1, end - i - 1);
    i = end + 1;
    // Closing tags lose their slash and are looked up by the same name, so a stray end of a
    // foreign element fails as well.
    if (tag.starts_with('/')) tag.erase(0, 1);
    // A slash does not end the name: a self-closed br would be read as "br/" and fail, which holds
    // the renderer to the plain form.
    std::size_t nameEnd = tag.find_first_of(" \n");
    std::string name = tag.substr(0, nameEnd);
    auto allowed = kAllowedMarkup.find(name);
    ASSERT_NE(allowed, kAllowedMarkup.end()) << "element <" << name << ">";
    if (name == "style") {
      // The 8 is the length of the closing style tag. Without the jump, the scan would look for
      // tags within the CSS.
      i = styleEnd + 8;  // CSS, not markup
      continue;
    }
    std::string rest = nameEnd == std::string::npos ? "" : tag.substr(nameEnd);
    std::size_t p = 0;
    while ((p = rest.find_first_not_of(" \n", p)) != std::string::npos) {
      std::size_t nameStop = rest.find_first_of("= ", p);
      std::string attribute = rest.substr(p, nameStop - p);
      EXPECT_TRUE(allowed->second.contains(attribute)) << "attribute " << attribute << " on <" << name << ">";
      // An attribute without a value, such as "disabled", ends at a space or at the end of the
      // tag. In the second case the position becomes npos, and the next search from there ends the
      // loop.
      if (nameStop == std::string::npos || rest[nameStop] != '=') {
        p = nameStop;
        continue;
      }
      // Only double-quoted values are accepted, because the search for the closing quote below
      // depends on that form.
      ASSERT_EQ(rest[nameStop + 1], '"');
      std::size_t close = rest.find('"', nameStop + 2);
      ASSERT_NE(close, std::string::npos);
      std::string value = rest.substr(nameStop + 2, close - nameStop - 2);
      if (attribute == "href") {
        // The prefix test works on a lower-cased copy since schemes ignore case. It repeats part
        // of what navigableHref decides, so a mistake in that function would not hide itself here.
        std::string lowered = value;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(navigableHref(value).has_value()) << value;
        EXPECT_FALSE(lowered.starts_with("javascript") || lowered.starts_with("vbscript") ||
                     lowered.starts_with("data"))
            << value;
      }
      // The images may carry their own bytes only, so any address that would make the browser
      // fetch something fails.
      if (attribute == "src") {
        EXPECT_TRUE(value.starts_with("data:image/")) << value;
      }
      // Rules out the other uses of this attribute, such as a refresh that leads the reader to
      // another page.
      if (attribute == "http-equiv") {
        EXPECT_EQ(value, "Content-Security-Policy");
      }
      p = close + 1;
    }
  }
}

TEST(HtmlRendererTest, HostileNotesMakeOnlySafeMarkup) {
  // Each note tries one way of getting active content through. The last one is built with an
  // explicit length because it holds a NUL byte, at which a plain C string would end.
  const testsupport::NamedText kHostile[] = {
      {"script elements, inline and as a block",
       "<script>alert(1)</script>\n\nText <script src=x></script> <SCRIPT>a</SCRIPT>"},
      {"event handlers", "<img src=x onerror=alert(1)> <b onmouseover=\"x\">b</b> <kbd onclick=x>k</kbd>"},
      {"links with script schemes, also disguised",
       "[a](javascript:alert(1)) [b](JaVaScRiPt:x) [c](java\tscript:x) [d](vbscript:x) [e](data:text/html,<b>) "
       "[f](%20javascript:x) [g]( javascript:x) <javascript:alert(1)> [h][r]\n\n[r]: javascript:evil\n"},
      {"frames, forms, meta refresh, base, object and embed",
       "<iframe src=\"https://evil\"></iframe>\n\n<meta http-equiv=\"refresh\" content=\"0;url=https://evil\">\n\n"
       "x <form action=y><input></form> <base href=//evil/> <object data=x></object> <embed src=x>"},
      {"SVG with script, inline and embedded",
       "<svg onload=alert(1)><script>alert(1)</script></svg>\n\n"
       "![s](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+PC9zdmc+) "
       "![t](data:image/svg+xml,<svg onload=alert(1)>)"},
      {"attributes smuggled through allowed tags and wiki links",
       "<kbd class=x>a</kbd> <sub/onload=x> <br onclick=x> [[x\" onmouseover=\"alert(1)]] "
       "[x](\"onmouseover=alert(1)) ![\"><script>](a.png)"},
      {"style and comments", "<style>*{}</style> <!-- <script> --> x <?php ?> <![CDATA[<script>]]>"},
      {"control characters and broken UTF-8", std::string("a\x01\x1b[31m\x7f\xc2\x85\xff\xfe b\0c", 17)},
  };
  // The callbacks are as permissive as can be: any local image is granted, and a wiki link's
  // target comes back unchanged as its address. Whatever is refused is therefore refused by the
  // renderer, not by the caller.
  HtmlCallbacks callbacks;
  callbacks.image = [](std::string_view) -> std::optional<HtmlImage> { return HtmlImage{"image/png", {1, 2, 3}}; };
  callbacks.wikiLink = [](std::string_view target, std::string_view) -> std::optional<std::string> {
    return std::string(target);  // as a careless caller would
  };
  for (const auto& note : kHostile) {
    SCOPED_TRACE(note.name);
    expectOnlySafeMarkup(html(note.text, callbacks));
  }
  // The shared stress notes must obey the same table, however odd the nesting they produce.
  for (const auto& note : testsupport::pathologicalNotes()) {
    SCOPED_TRACE(note.name);
    expectOnlySafeMarkup(html(note.text, callbacks));
  }
}

TEST(HtmlRendererTest, StylesBothThemesAndAdmitsOnlyItsOwnStyleBlock) {
  StyleSheet light, dark;
  light.background = Color{0xfd, 0xfd, 0xfc};
  light.text = Color{0x25, 0x27, 0x2c};
  // A font name that tries to close its CSS string and then the style element, to show that text
  // from a theme stays inside the declaration.
  light.textFont = "Body\"</style><script>";
  dark.background = Color{0x1e, 0x1f, 0x22};
  dark.text = Color{0xdc, 0xdd, 0xe0};
  HtmlCallbacks callbacks;
  callbacks.fontFamilies = [](std::string_view) {
    // Includes a generic family on purpose: it must come out once, unquoted and last, rather than
    // as the name of a font.
    return std::vector<std::string>{"Inter", "Noto Sans", "sans-serif"};
  };
  std::string document = html("# Title\n\nText", callbacks, light, dark);

  std::size_t media = document.find("@media (prefers-color-scheme: dark){");
  ASSERT_NE(media, std::string::npos);
  // Splitting at the media query shows that each theme's colours stand on their own side of it; a
  // search of the whole document could not tell them apart.
  std::string before = document.substr(0, media), after = document.substr(media);
  EXPECT_THAT(before, HasSubstr("html,body{background:#fdfdfc;color:#25272c}"));
  EXPECT_THAT(after, HasSubstr("html,body{background:#1e1f22;color:#dcdde0}"));
  // The quote is escaped and the angle brackets are dropped, which leaves the harmless letters
  // "/stylescript" inside the string.
  EXPECT_THAT(before, HasSubstr("font-family:\"Body\\\"/stylescript\",\"Inter\",\"Noto Sans\",sans-serif"));
  // The first and the last closing style tag are the same one, so the font name did not add a
  // second.
  EXPECT_EQ(document.find("</style>"), document.rfind("</style>"));

  // The policy's hash is that of the one style block.
  std::size_t begin = document.find("<style>") + 7;
  // The hash covers exactly the bytes between the tags. A newline added on either side after
  // hashing would make the browser reject the block.
  std::string css = document.substr(begin, document.find("</style>") - begin);
  // GLib returns the digest as 64 hexadecimal digits, while the policy needs Base64 of the 32 raw
  // bytes, so the loop turns each pair of digits back into one byte.
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, css.c_str(), static_cast<gssize>(css.size()));
  std::vector<std::uint8_t> digest;
  for (int k = 0; k < 64; k += 2)
    digest.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + k, 2), nullptr, 16)));
  // The string belongs to the caller and must be released with g_free.
  g_free(hex);
  std::string expected = "style-src 'sha256-";
  appendBase64(expected, digest);
  EXPECT_THAT(document, HasSubstr("content=\"default-src 'none'; img-src data:; " + expected +
                                  "'; base-uri 'none'; form-action 'none'\""));
  // A policy given in a meta element governs only what follows it, so it has to come early in the
  // head.
  EXPECT_LT(document.find("Content-Security-Policy"), document.find("<title>"));
}

// A note without blocks still gives a complete page with its title, and nothing at all between the
// main tags.
TEST(HtmlRendererTest, EmptyNoteIsAnEmptyPage) {
  std::string document = html("");
  EXPECT_EQ(body(document), "");
  EXPECT_THAT(document, HasSubstr("<title>Note</title>"));
}

// ---- The pieces

TEST(HtmlTextTest, NavigableHrefs) {
  // Pairs a destination with the address expected back, or none when it is refused.
  // "C:/notes/a.md" is refused because its colon comes before the first slash, which makes "C"
  // read as a scheme; "./a:b" has the slash first and stays a path.
  const struct {
    const char* destination;
    std::optional<std::string> href;
  } kCases[] = {
      {"https://a.org/x?y#z", "https://a.org/x?y#z"},
      {"HTTP://A.ORG", "HTTP://A.ORG"},
      {"mailto:me@x.org", "mailto:me@x.org"},
      {"file:///tmp/a.md", "file:///tmp/a.md"},
      {"notes/a b.md", "notes/a b.md"},
      {"#intro", "#intro"},
      {"./a:b", "./a:b"},
      {"?q=1:2", "?q=1:2"},
      {" \x01 https://a.org \n", "https://a.org"},
      {"javascript:alert(1)", std::nullopt},
      {"JAVASCRIPT:x", std::nullopt},
      {"java\tscr\nipt:x", std::nullopt},
      {"\x01javascript:x", std::nullopt},
      {"vbscript:x", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"blob:https://a/1", std::nullopt},
      {"orvane://open", std::nullopt},
      {"C:/notes/a.md", std::nullopt},
      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testsupport::escaped(c.destination));
    EXPECT_EQ(navigableHref(c.destination), c.href);
  }
}

TEST(HtmlTextTest, AllowedInlineTags) {
  // The refused forms show how strict the match is: a space or an attribute is enough to turn a
  // permitted name down.
  const struct {
    const char* raw;
    const char* name;  // nullptr: refused
    bool closing;
  } kCases[] = {
      {"<kbd>", "kbd", false},        {"</KBD>", "kbd", true},      {"<br>", "br", false},
      {"<br/>", "br", false},         {"<br />", "br", false},      {"<Mark>", "mark", false},
      {"</br>", nullptr, false},      {"<sub/>", nullptr, false},   {"<kbd class=x>", nullptr, false},
      {"<kbd >", nullptr, false},     {"<script>", nullptr, false}, {"<img>", nullptr, false},
      {"<!-- x -->", nullptr, false}, {"<>", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    auto tag = allowedInlineTag(c.raw);
    // ASSERT stops the test on a mismatch, so the comparisons below never see a null name.
    ASSERT_EQ(tag.has_value(), c.name != nullptr);
    if (tag) {
      EXPECT_EQ(tag->name, c.name);
      EXPECT_EQ(tag->closing, c.closing);
    }
  }
}

TEST(HtmlTextTest, EscapesMarkupAndReplacesWhatIsNotText) {
  std::string out;
  // The length of 31 is given explicitly, so the string holds exactly the listed bytes.
  appendHtmlEscaped(
      out, std::string("<a href=\"x\">&'\t\n\x01\x7f\xc2\x80\xc3\xa9\xed\xa0\x80\xe2\x82\xf0\x9f\x98\x80", 31));
  // The control character 01, the DEL and the two-byte C1 control give one mark each. The encoded
  // surrogate ED A0 80 and the cut-off E2 82 give one mark per byte, five in all, and the valid
  // sequences around them survive.
  EXPECT_EQ(out,
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\t\n\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xc3\xa9\xEF\xBF\xBD\xEF\xBF"
            "\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xf0\x9f\x98\x80");
}

TEST(HtmlTextTest, IdentifiersAndBase64) {
  // Two spaces give one hyphen, and the colon and exclamation mark vanish without leaving one.
  EXPECT_EQ(headingSlug("Next  steps: 2026!"), "next-steps-2026");
  EXPECT_EQ(headingSlug("Café au lait"), "café-au-lait");
  EXPECT_EQ(headingSlug("!!!"), "section");
  // The space, the quote and the angle bracket become a dot and their hexadecimal codes 20, 22 and
  // 3c.
  EXPECT_EQ(identifierFor("a b\"<"), "a.20b.22.3c");
  // The lengths cover each remainder after division by three, hence two, one or no padding signs;
  // the last pair reaches the "/" at the end of the alphabet.
  for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}}) {
    std::string out;
    appendBase64(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace scribe
