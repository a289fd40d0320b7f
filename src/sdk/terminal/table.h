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
  std::ostream& writer_;
  std::vector<std::string> headers_;
  bool header_printed_ = false;
  // The widest display width seen so far in each column.
  std::vector<size_t> max_sizes_;
  // The output lines added since the last Print, one string per cell.
  std::vector<std::vector<std::string>> rows_;
};

// The number of terminal columns `text` takes once colour escapes are removed:
// a character encoded in exactly three UTF-8 bytes counts 2, every other
// character and every byte of an invalid sequence 1.
size_t DisplayWidth(std::string_view text);

}  // namespace sdk::terminal
