#include "sdk/terminal/table.h"

#include <algorithm>

#include "sdk/common/utf8.h"
#include "sdk/terminal/colors.h"

namespace sdk::terminal {
namespace {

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

}  // namespace

size_t DisplayWidth(std::string_view text) {
  // Colour escapes take no columns.
  std::string plain;
  if (text.find('\x1B') != std::string_view::npos) {
    plain = Decolorize(text);
    text = plain;
  }
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++width;
      ++i;
      continue;
    }
    // An invalid byte counts one column on its own.
    DecodedRune r = DecodeRune(text.substr(i));
    width += r.valid && r.size == 3 ? 2 : 1;
    i += r.size;
  }
  return width;
}

PrintableTable::PrintableTable(std::ostream& writer, std::vector<std::string> headers)
    : writer_(writer), headers_(std::move(headers)), max_sizes_(headers_.size(), 0) {}

void PrintableTable::Add(std::vector<std::string> cells) {
  if (cells.empty()) return;
  if (std::none_of(cells.begin(), cells.end(),
                   [](const std::string& cell) { return cell.find('\n') != std::string::npos; })) {
    rows_.push_back(std::move(cells));
    return;
  }
  std::vector<std::vector<std::string_view>> split;
  size_t height = 0;
  for (const std::string& cell : cells) {
    split.push_back(splitLines(cell));
    height = std::max(height, split.back().size());
  }
  for (size_t k = 0; k < height; ++k) {
    std::vector<std::string> line;
    for (const auto& lines : split) line.emplace_back(k < lines.size() ? lines[k] : "");
    rows_.push_back(std::move(line));
  }
}

void PrintableTable::Print() {
  for (size_t i = 0; i < headers_.size(); ++i) {
    max_sizes_[i] = std::max(max_sizes_[i], DisplayWidth(headers_[i]));
  }
  // Cells beyond the headers have no column width of their own; they are
  // printed like cells of the last column.
  for (const auto& row : rows_) {
    for (size_t i = 0; i < row.size() && i < max_sizes_.size(); ++i) {
      max_sizes_[i] = std::max(max_sizes_[i], DisplayWidth(row[i]));
    }
  }
  std::string line;
  // A cell of column `column` as shown (`shown`, coloured) for its text
  // `text`: filled to its column's width (every column but the last), then
  // the gap of three spaces.
  auto cell = [&](std::string_view shown, std::string_view text, size_t column) {
    line += shown;
    if (column + 1 < headers_.size()) {
      const size_t width = DisplayWidth(text);
      if (width < max_sizes_[column]) line.append(max_sizes_[column] - width, ' ');
    }
    line += "   ";
  };
  if (!header_printed_) {
    for (size_t i = 0; i < headers_.size(); ++i) cell(HeaderColor(headers_[i]), headers_[i], i);
    line += '\n';
    writer_ << line;
    header_printed_ = true;
  }
  for (const auto& row : rows_) {
    line.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      cell(i == 0 ? TableContentHeaderColor(row[i]) : row[i], row[i], i);
    }
    line += '\n';
    writer_ << line;
  }
  rows_.clear();
}

}  // namespace sdk::terminal
