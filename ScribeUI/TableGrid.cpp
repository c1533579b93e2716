/*
 * Turns the Markdown of a pipe table into a GTK grid of labels. The text is read twice, once for
 * the rows of cell text and once for the column alignments in the delimiter row, and both passes
 * split lines with the same routine. Each cell becomes a label with its own Pango attributes,
 * attached at its column and row. Borders and padding come from a CSS provider, which has to be
 * attached before the cells are measured, since padding is part of the width they ask for.
 */
#include "ScribeUI/TableGrid.h"

#include <algorithm>

#include <fmt/format.h>

namespace scribeui {
namespace {

constexpr int kMaxCellCharacters = 40;
constexpr int kMaxCellWidth = 320;  // pixels, padding included

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool isDelimiterRow(const std::vector<std::string>& cells) {
  if (cells.empty()) return false;
  return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
    // A cell needs at least one dash and nothing but colons, dashes and spaces: ":--" passes, ":"
    // and "a-b" do not. Empty cells fail, so the first and last character of a passing cell can be
    // read without a check.
    return !cell.empty() && cell.find('-') != std::string::npos && cell.find_first_not_of(":- ") == std::string::npos;
  });
}

std::vector<std::string> cellsOf(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  std::string_view body = line;
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  // An opening pipe is dropped here, or it would produce an empty first cell.
  if (!body.empty() && body.front() == '|') body.remove_prefix(1);
  bool sawPipeAtEnd = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Only a backslash right before a pipe is an escape; before anything else it stays in the cell
    // as text.
    if (c == '\\' && i + 1 < body.size() && body[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '|') {
      cells.push_back(trim(cell));
      cell.clear();
      // A pipe with only blanks after it closes the row and starts no further cell. "| a | b \| c
      // |" gives "a" and "b | c", without an empty third cell.
      sawPipeAtEnd = trim(body.substr(i + 1)).empty();
      if (sawPipeAtEnd) break;
    } else {
      cell += c;
    }
  }
  // Text after the last pipe is a cell too, so "no pipes" gives one cell, and even an empty line
  // gives one empty cell.
  if (!sawPipeAtEnd) cells.push_back(trim(cell));
  return cells;
}

// Where each column's cells sit, from the delimiter row's colons: 0 left, 0.5 centre, 1 right.
std::vector<float> columnAlignments(std::string_view markdown) {
  std::vector<float> alignments;
  std::size_t start = 0;
  // Only the second line can be the delimiter row. If it is not one, the result stays empty and
  // the caller aligns every column left.
  for (int line = 0; line < 2 && start <= markdown.size(); ++line) {
    std::size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    if (line == 1) {
      const auto cells = cellsOf(markdown.substr(start, end - start));
      if (!isDelimiterRow(cells)) break;
      for (const std::string& cell : cells) {
        // ":-:" gives 0.5, "--:" gives 1, and both ":--" and "--" give 0.
        const bool left = cell.front() == ':', right = cell.back() == ':';
        alignments.push_back(left && right ? 0.5f : right ? 1.0f : 0.0f);
      }
    }
    start = end + 1;
  }
  return alignments;
}

std::string css(const themekit::Color& color) {
  return fmt::format("rgba({},{},{},{:.3f})", color.red, color.green, color.blue, color.alpha / 255.0);
}

}  // namespace

std::vector<std::vector<std::string>> tableRows(std::string_view markdown) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < markdown.size()) {
    std::size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    std::string_view line = markdown.substr(start, end - start);
    start = end + 1;
    if (trim(line).empty()) continue;
    auto cells = cellsOf(line);
    // A delimiter row is dropped only while the header is the sole row read; once a body row has
    // been read, a row of dashes is data.
    if (rows.size() == 1 && isDelimiterRow(cells)) continue;
    rows.push_back(std::move(cells));
  }
  return rows;
}

GtkWidget* tableGrid(std::string_view markdown, const scribe::StyleSheet& sheet) {
  static int count = 0;
  // The number makes the class name differ from table to table, so each table's rules select only
  // its own grid and labels.
  const std::string name = fmt::format("scribe-table-{}", ++count);
  GtkWidget* grid = gtk_grid_new();
  gtk_widget_add_css_class(grid, name.c_str());
  // Pointer events pass through the grid to whatever lies beneath it.
  gtk_widget_set_can_target(grid, FALSE);
  const auto rows = tableRows(markdown);
  const auto alignments = columnAlignments(markdown);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      GtkWidget* label = gtk_label_new(rows[r][c].c_str());
      // A row may have more cells than the delimiter row; the extra ones sit left.
      gtk_label_set_xalign(GTK_LABEL(label), c < alignments.size() ? alignments[c] : 0);
      // A cell is as wide as its text, up to a point, as the exported page sizes it.
      gtk_label_set_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
      gtk_label_set_max_width_chars(GTK_LABEL(label), kMaxCellCharacters);
      PangoAttrList* list = pango_attr_list_new();
      pango_attr_list_insert(list, pango_attr_family_new(sheet.textFont.c_str()));
      // Pango takes the size in units of 1/1024, so a text size of 15 is passed as 15360.
      pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(sheet.textSize * PANGO_SCALE)));
      // Multiplying by 257 spreads 8 bits over Pango's 16: 255 becomes 65535 and 0 stays 0.
      pango_attr_list_insert(
          list, pango_attr_foreground_new(sheet.text.red * 257, sheet.text.green * 257, sheet.text.blue * 257));
      if (r == 0)
        pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(sheet.tableHeaderWeight)));
      gtk_label_set_attributes(GTK_LABEL(label), list);
      pango_attr_list_unref(list);
      gtk_widget_add_css_class(label, r == 0 ? "header" : "cell");
      gtk_grid_attach(GTK_GRID(grid), label, static_cast<int>(c), static_cast<int>(r), 1, 1);
    }
  }
  // Borders and the header's background: one provider per look, shared by the display.
  const std::string rules = fmt::format(
      ".{0} {{ border: 1px solid {1}; }}\n"
      ".{0} > label {{ padding: 4px 10px; border-right: 1px solid {1}; border-bottom: 1px solid {1}; }}\n"
      ".{0} > label.header {{ background-color: {2}; }}\n",
      name, css(sheet.tableBorder), sheet.tableHeaderBackground ? css(*sheet.tableHeaderBackground) : "transparent");
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, rules.c_str(), static_cast<gssize>(rules.size()));
  gtk_style_context_add_provider(gtk_widget_get_style_context(grid), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // A provider added to a style context styles that widget alone and not its children, so each
  // label needs it as well as the grid.
  for (GtkWidget* child = gtk_widget_get_first_child(grid); child; child = gtk_widget_get_next_sibling(child)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(child), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // A text view gives its children their least width, at which a wrapping label wraps every
    // word: a cell asks for its text's width (with its padding), up to a point.
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    // A cell 90 pixels wide asks for 90; one measuring 500 asks for 320 and wraps its text. The
    // height of -1 leaves the height to the label.
    gtk_widget_set_size_request(child, std::min(natural, kMaxCellWidth), -1);
  }
  g_object_unref(provider);
  return grid;
}

}  // namespace scribeui
