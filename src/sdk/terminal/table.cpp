#include "sdk/terminal/table.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "sdk/common/parse.h"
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
  if (text.find('\x1B') != std::string_view::npos) return TextWidth(Decolorize(text));
  return TextWidth(text);
}

std::string CutToWidth(std::string_view text, size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  std::string plain;
  if (text.find('\x1B') != std::string_view::npos) {
    plain = Decolorize(text);
    text = plain;
  }
  static constexpr std::string_view kEllipsis = "\u2026";
  const size_t ellipsis = DisplayWidth(kEllipsis);
  std::string cut;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    size_t size = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : DecodeRune(text.substr(i)).size;
    size = std::max<size_t>(size, 1);
    const size_t step = TextWidth(text.substr(i, size));
    if (used + step + ellipsis > width) break;
    cut.append(text.substr(i, size));
    used += step;
    i += size;
  }
  if (used + ellipsis <= width) cut += kEllipsis;
  return cut;
}

size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return 0;
  auto value = ParseDecimalUint64(columns);
  return value && *value > 0 && *value <= 100000 ? static_cast<size_t>(*value) : 0;
}

PrintableTable::PrintableTable(std::ostream& writer, std::vector<std::string> headers,
                               size_t fit_width)
    : writer_(writer),
      headers_(std::move(headers)),
      max_sizes_(headers_.size(), 0),
      fit_width_(fit_width) {}

void PrintableTable::SetFreeText(std::vector<size_t> columns) { free_text_ = std::move(columns); }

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
  const std::vector<size_t> widths = fittedWidths();
  std::string line;
  // A cell of column `column` for its text `text`, coloured by `colour`:
  // cut to its column's width when the column was narrowed, filled to it
  // (every column but the last), then the gap of three spaces.
  auto cell = [&](std::string_view text, size_t column, std::string (*colour)(std::string_view)) {
    std::string cut;
    if (column < widths.size() && DisplayWidth(text) > widths[column]) {
      cut = CutToWidth(text, widths[column]);
      text = cut;
    }
    line += colour != nullptr ? colour(text) : std::string(text);
    if (column + 1 < headers_.size()) {
      const size_t width = DisplayWidth(text);
      if (width < widths[column]) line.append(widths[column] - width, ' ');
    }
    line += "   ";
  };
  if (!header_printed_) {
    for (size_t i = 0; i < headers_.size(); ++i) cell(headers_[i], i, &HeaderColor);
    line += '\n';
    writer_ << line;
    header_printed_ = true;
  }
  for (const auto& row : rows_) {
    line.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      cell(row[i], i, i == 0 ? &TableContentHeaderColor : nullptr);
    }
    line += '\n';
    writer_ << line;
  }
  rows_.clear();
}

std::vector<size_t> PrintableTable::fittedWidths() const {
  std::vector<size_t> widths = max_sizes_;
  if (fit_width_ == 0 || free_text_.empty() || widths.empty()) return widths;
  // Every column with its gap of three spaces; the last is not filled, but
  // its widest cell sets the widest line.
  size_t total = 0;
  for (size_t w : widths) total += w + 3;
  // A free-text column keeps at least one character and the ellipsis.
  const size_t least = 1 + DisplayWidth("\u2026");
  // One column at a time off the widest free-text column, so that equally
  // wide ones end equally wide.
  while (total > fit_width_) {
    size_t widest = SIZE_MAX;
    for (size_t column : free_text_) {
      if (column >= widths.size() || widths[column] <= least) continue;
      if (widest == SIZE_MAX || widths[column] > widths[widest]) widest = column;
    }
    if (widest == SIZE_MAX) break;
    --widths[widest];
    --total;
  }
  return widths;
}

}  // namespace sdk::terminal
