// The printable table: rows of text in aligned columns, measured in terminal
// columns (East Asian wide characters count double, colour escapes nothing),
// printed in one or more batches under one header line. On a terminal, a
// table wider than the terminal has its free-text columns cut to fit.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::terminal {

class Table {
 public:
  virtual ~Table() = default;
  // Adds one logical row. A cell holding line feeds spreads over several
  // output lines; the other cells of the row stay on its first line. No cells
  // add nothing.
  virtual void Add(std::vector<std::string> cells) = 0;
  // Writes the header line on the first call, then every row added since the
  // previous call. Column widths only grow, from one call to the next.
  virtual void Print() = 0;
  // Names the columns of free text (descriptions) by their index: when the
  // table is shown on a terminal narrower than the table, these and no
  // others are cut to fit, the widest column first, down to one character
  // each; a cut cell (the header too) ends in "…". A table that still does
  // not fit wraps as the terminal wraps it. Elsewhere (a pipe, a file)
  // nothing is cut.
  virtual void SetFreeText(std::vector<size_t> columns) = 0;
};

class PrintableTable final : public Table {
 public:
  // The table writes to `writer`, which must outlive it. `fit_width`: the
  // columns of the terminal it is shown on; 0 (not a terminal, or a width
  // unknown) cuts nothing.
  PrintableTable(std::ostream& writer, std::vector<std::string> headers, size_t fit_width = 0);

  void Add(std::vector<std::string> cells) override;
  void Print() override;
  void SetFreeText(std::vector<size_t> columns) override;

 private:
  std::ostream& writer_;
  std::vector<std::string> headers_;
  bool header_printed_ = false;
  // The widest display width seen so far in each column.
  std::vector<size_t> max_sizes_;
  // The output lines added since the last Print, one string per cell.
  std::vector<std::vector<std::string>> rows_;
  size_t fit_width_;
  std::vector<size_t> free_text_;
  // The column widths for this Print: the widest cells', with the free-text
  // columns narrowed until the table fits `fit_width_` (or can give no more).
  std::vector<size_t> fittedWidths() const;
};

// The number of terminal columns `text` takes once colour escapes are removed
// (sdk::TextWidth: East Asian wide and fullwidth characters 2, every other
// character and every byte of an invalid sequence 1).
size_t DisplayWidth(std::string_view text);

// `text` cut to at most `width` columns (DisplayWidth) with "…" at its end,
// or `text` itself when it fits. Colour escapes are dropped from a cut text.
std::string CutToWidth(std::string_view text, size_t width);

// The width of the terminal on standard output: its window size
// (TIOCGWINSZ), else the variable COLUMNS when it is a positive number, else
// 0 (unknown).
size_t TerminalWidth();

}  // namespace sdk::terminal
