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

std::vector<std::string> splitLines(const std::string& cell) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = cell.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(cell.substr(start));
      return lines;
    }
    lines.push_back(cell.substr(start, end - start));
    start = end + 1;
  }
}

// Whether the text is ASCII without an escape byte: one column a byte.
// Eight bytes at a time.
bool plainAscii(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    uint64_t escape = w ^ (kOnes * 0x1B);
    if (((w | ((escape - kOnes) & ~escape)) & kHigh) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    auto u = static_cast<unsigned char>(text[i]);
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
  // A row of one-line cells is kept as it is (a row without cells adds no
  // line).
  if (cells.empty()) return;
  if (std::none_of(cells.begin(), cells.end(),
                   [](const std::string& cell) { return cell.find('\n') != std::string::npos; })) {
    rows_.push_back(std::move(cells));
    return;
  }
  std::vector<std::vector<std::string>> split;
  size_t height = 0;
  for (const std::string& cell : cells) {
    split.push_back(splitLines(cell));
    height = std::max(height, split.back().size());
  }
  for (size_t k = 0; k < height; ++k) {
    std::vector<std::string> row;
    row.reserve(split.size());
    for (auto& lines : split) row.push_back(k < lines.size() ? std::move(lines[k]) : std::string());
    rows_.push_back(std::move(row));
  }
}

void PrintableTable::measure(const std::vector<std::string>& cells) {
  // Cells beyond the headers have no column width of their own; they are
  // printed like cells of the last column.
  for (size_t i = 0; i < cells.size() && i < max_sizes_.size(); ++i) {
    max_sizes_[i] = std::max(max_sizes_[i], DisplayWidth(cells[i]));
  }
}

void PrintableTable::appendCell(std::string& out, std::string_view text, size_t column) const {
  out.append(text);
  // Every column but the last is filled to its width; the last is not.
  if (column + 1 < headers_.size()) {
    size_t width = DisplayWidth(text);
    if (width < max_sizes_[column]) out.append(max_sizes_[column] - width, ' ');
  }
  out.append("   ");
}

void PrintableTable::appendLine(std::string& out, const std::vector<std::string>& cells,
                                bool is_header) const {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (is_header) {
      appendCell(out, HeaderColor(cells[i]), i);
    } else if (i == 0) {
      appendCell(out, TableContentHeaderColor(cells[i]), i);
    } else {
      appendCell(out, cells[i], i);
    }
  }
  out.push_back('\n');
}

void PrintableTable::Print() {
  measure(headers_);
  for (const auto& row : rows_) measure(row);
  // The lines are laid out in large pieces, each written at once; a piece
  // is bounded, since one wide cell pads every line of its column.
  constexpr size_t kPiece = 256 * 1024;
  std::string out;
  out.reserve(kPiece);
  auto flush = [&] {
    writer_.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };
  if (!header_printed_) {
    appendLine(out, headers_, true);
    header_printed_ = true;
  }
  for (const auto& row : rows_) {
    appendLine(out, row, false);
    if (out.size() >= kPiece) flush();
  }
  rows_.clear();
  flush();
}

}  // namespace sdk::terminal
