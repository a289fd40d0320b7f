#include "sdk/terminal/table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sdk/common/utf8.h"
#include "sdk/terminal/colors.h"

namespace sdk::terminal {
namespace {

size_t plainWidth(std::string_view s) {
  size_t width = 0;
  while (!s.empty()) {
    // An invalid byte counts one column on its own.
    DecodedRune r = DecodeRune(s);
    width += r.valid && r.size == 3 ? 2 : 1;
    s.remove_prefix(r.size);
  }
  return width;
}

// The lines of a cell, split at line feeds.
std::vector<std::string_view> splitLines(std::string_view cell) {
  std::vector<std::string_view> lines;
  for (;;) {
    size_t end = cell.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(cell);
      return lines;
    }
    lines.push_back(cell.substr(0, end));
    cell.remove_prefix(end + 1);
  }
}

// Whether the text is ASCII without an escape byte: one column a byte.
// Eight bytes at a time, the last eight overlapping the ones before.
bool plainAscii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto special = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t escape = w ^ (kOnes * 0x1B);
    return ((w | ((escape - kOnes) & ~escape)) & kHigh) != 0;
  };
  const size_t n = text.size();
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (special(text.data() + i)) return false;
    }
    return !special(text.data() + n - 8);
  }
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u == 0x1B) return false;
  }
  return true;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  if (plainAscii(text)) return text.size();
  return plainWidth(Decolorize(text));
}

PrintableTable::PrintableTable(std::ostream& writer, std::vector<std::string> headers)
    : writer_(writer), headers_(std::move(headers)), max_sizes_(headers_.size(), 0) {}

void PrintableTable::Add(std::vector<std::string> cells) {
  const std::vector<std::string_view> views(cells.begin(), cells.end());
  AddViews(views);
}

void PrintableTable::AddViews(std::span<const std::string_view> cells) {
  // A row of one-line cells is one line (a row without cells adds none).
  if (cells.empty()) return;
  if (std::none_of(cells.begin(), cells.end(),
                   [](std::string_view cell) { return cell.find('\n') != std::string::npos; })) {
    addLine(cells);
    return;
  }
  std::vector<std::vector<std::string_view>> split;
  size_t height = 0;
  for (std::string_view cell : cells) {
    split.push_back(splitLines(cell));
    height = std::max(height, split.back().size());
  }
  std::vector<std::string_view> line(split.size());
  for (size_t k = 0; k < height; ++k) {
    for (size_t i = 0; i < split.size(); ++i) {
      line[i] = k < split[i].size() ? split[i][k] : std::string_view();
    }
    addLine(line);
  }
}

bool PrintableTable::keep(std::string_view text) {
  constexpr size_t kBlock = 64 * 1024;
  bool started = false;
  if (text.size() > block_room_) {
    block_room_ = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_room_));
    block_end_ = blocks_.back().get();
    started = true;
  }
  if (text.empty()) return started;
  std::memcpy(block_end_, text.data(), text.size());
  block_end_ += text.size();
  block_room_ -= text.size();
  return started;
}

void PrintableTable::addLine(std::span<const std::string_view> cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    const size_t width = DisplayWidth(cells[i]);
    Cell cell{};
    cell.length = cells[i].size();
    cell.width = std::min<size_t>(width, Cell::kFarWide);
    cell.new_block = keep(cells[i]);
    cell.line_end = i + 1 == cells.size();
    cells_.push_back(cell);
    // Cells beyond the headers have no column width of their own; they are
    // printed like cells of the last column.
    if (i < max_sizes_.size()) max_sizes_[i] = std::max(max_sizes_[i], width);
  }
}

void PrintableTable::Print() {
  for (size_t i = 0; i < headers_.size(); ++i) {
    max_sizes_[i] = std::max(max_sizes_[i], DisplayWidth(headers_[i]));
  }
  // The lines are laid out in pieces, each written at once; a piece is
  // bounded, since one wide cell pads every line of its column, and small
  // enough that laying out a long table touches little fresh memory. The
  // bytes go straight into the piece, which grows only for a line longer
  // than it.
  constexpr size_t kPiece = 64 * 1024;
  size_t room = kPiece, used = 0;
  auto piece = std::make_unique_for_overwrite<char[]>(room);
  auto take = [&](size_t n) {
    if (used + n > room) {
      room = std::max(2 * room, used + n);
      auto larger = std::make_unique_for_overwrite<char[]>(room);
      std::memcpy(larger.get(), piece.get(), used);
      piece = std::move(larger);
    }
    char* at = piece.get() + used;
    used += n;
    return at;
  };
  // A cell of `width` columns, filled to its column's width (every column
  // but the last), then the gap of three spaces.
  auto cell = [&](std::string_view text, size_t width, size_t column) {
    size_t fill = 3;
    if (column + 1 < headers_.size() && width < max_sizes_[column]) {
      fill += max_sizes_[column] - width;
    }
    char* at = take(text.size() + fill);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    std::memset(at + text.size(), ' ', fill);
  };
  auto flush = [&] {
    writer_.write(piece.get(), static_cast<std::streamsize>(used));
    used = 0;
  };
  if (!header_printed_) {
    for (size_t i = 0; i < headers_.size(); ++i) {
      cell(HeaderColor(headers_[i]), DisplayWidth(headers_[i]), i);
    }
    *take(1) = '\n';
    header_printed_ = true;
  }
  // The cells' texts follow one another in the blocks.
  size_t block = 0;
  const char* text = nullptr;
  size_t column = 0;
  for (const Cell& c : cells_) {
    if (c.new_block) text = blocks_[block++].get();
    const std::string_view kept(text, c.length);
    text += c.length;
    const size_t width = c.width == Cell::kFarWide ? DisplayWidth(kept) : c.width;
    if (column == 0) {
      cell(TableContentHeaderColor(kept), width, column);
    } else {
      cell(kept, width, column);
    }
    ++column;
    if (c.line_end) {
      *take(1) = '\n';
      column = 0;
      if (used >= kPiece) flush();
    }
  }
  cells_.clear();
  blocks_.clear();
  block_end_ = nullptr;
  block_room_ = 0;
  flush();
}

}  // namespace sdk::terminal
