// The printable table: rows of text in aligned columns, measured in terminal
// columns (three-byte UTF-8 characters count double, colour escapes nothing),
// printed in one or more batches under one header line.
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
};

class PrintableTable final : public Table {
 public:
  // The table writes to `writer`, which must outlive it.
  PrintableTable(std::ostream& writer, std::vector<std::string> headers);

  void Add(std::vector<std::string> cells) override;
  void Print() override;

 private:
  // Appends the cell, filled to its column's width, and the gap after it.
  void appendCell(std::string& out, std::string_view text, size_t column) const;
  // Appends a whole line: the cells and a line feed.
  void appendLine(std::string& out, const std::vector<std::string>& cells, bool is_header) const;
  void measure(const std::vector<std::string>& cells);

  std::ostream& writer_;
  std::vector<std::string> headers_;
  bool header_printed_ = false;
  std::vector<size_t> max_sizes_;
  std::vector<std::vector<std::string>> rows_;
};

// The number of terminal columns `text` takes once colour escapes are removed:
// a character encoded in exactly three UTF-8 bytes counts 2, every other
// character and every byte of an invalid sequence 1.
size_t DisplayWidth(std::string_view text);

}  // namespace sdk::terminal
