// The printable table: rows of text in aligned columns, measured in terminal
// columns (three-byte UTF-8 characters count double, colour escapes nothing),
// printed in one or more batches under one header line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <span>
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
  // The same from views of the cells, which the table copies: a caller adding
  // many rows need not build a list of strings for each.
  virtual void AddViews(std::span<const std::string_view> cells) = 0;
  // Writes the header line on the first call, then every row added since the
  // previous call. Column widths only grow, from one call to the next.
  virtual void Print() = 0;
};

class PrintableTable final : public Table {
 public:
  // The table writes to `writer`, which must outlive it.
  PrintableTable(std::ostream& writer, std::vector<std::string> headers);

  void Add(std::vector<std::string> cells) override;
  void AddViews(std::span<const std::string_view> cells) override;
  void Print() override;

 private:
  // Keeps one output line's cells and widens the columns to them.
  void addLine(std::span<const std::string_view> cells);
  // Copies `text` after the texts kept before it, in a new block when the
  // last has no room for it (then true).
  bool keep(std::string_view text);

  std::ostream& writer_;
  std::vector<std::string> headers_;
  bool header_printed_ = false;
  std::vector<size_t> max_sizes_;
  // The lines not yet printed. The cells' texts are copied into blocks that
  // are never moved or grown, and the cells kept as views into them: a long
  // table's memory is touched once as it fills, not copied each time it
  // grows, nor spread over a string for every cell.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_end_ = nullptr;  // the free room of the last block
  size_t block_room_ = 0;
  // A kept cell, in eight bytes, since the cells are most of a long table's
  // memory: its text's length (the text follows the one before it, or
  // starts the next block), its width in terminal columns, measured once
  // (kFarWide: too wide to keep here, measured again when printed), and
  // whether it ends its line.
  struct Cell {
    static constexpr uint64_t kFarWide = (uint64_t{1} << 22) - 1;
    uint64_t length : 40;
    uint64_t width : 22;
    uint64_t new_block : 1;
    uint64_t line_end : 1;
  };
  std::deque<Cell> cells_;
};

// The number of terminal columns `text` takes once colour escapes are removed:
// a character encoded in exactly three UTF-8 bytes counts 2, every other
// character and every byte of an invalid sequence 1.
size_t DisplayWidth(std::string_view text);

}  // namespace sdk::terminal
