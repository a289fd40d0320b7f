/*
 * Splits tab-separated text into lines of cells, then pads the cells so that neighbouring lines
 * share column widths. AlignColumns does the splitting and hands the lines to an Aligner, whose
 * format goes one column deeper for each block and writes lines once their widths are known. The
 * widths_ stack holds the columns left of the current one. Run moves out_ away, so an Aligner
 * serves for one run.
 */
#include "sdk/cli/tabwriter.h"

#include <vector>

#include "sdk/common/utf8.h"

namespace sdk::cli {
namespace {

struct Cell {
  std::string text;
  int width = 0;
};
using Line = std::vector<Cell>;  // the last cell is the line's trailing text

class Aligner {
 public:
  Aligner(std::vector<Line> lines, bool ends_with_newline, const TabWriterOptions& options)
      : lines_(std::move(lines)), ends_with_newline_(ends_with_newline), options_(options) {}

  std::string Run() {
    format(0, lines_.size());
    return std::move(out_);
  }

 private:
  // Lines [line0, line1) share the columns in widths_; a line with a cell in
  // the next column starts a block whose width is the widest such cell.
  void format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t current = line0; current < line1; ++current) {
      // The last cell is trailing text, so a line has a cell to pad in this column only if it
      // holds at least column + 2 cells.
      if (column + 1 >= lines_[current].size()) continue;
      writeLines(line0, current);
      line0 = current;
      int width = options_.min_width;
      for (; current < line1; ++current) {
        const Line& line = lines_[current];
        if (column + 1 >= line.size()) break;
        // With the default options, a line "a", tab, "b" above "ccc", tab, "d" gives max(1, 1 + 2,
        // 3 + 2) = 5.
        width = std::max(width, line[column].width + options_.padding);
      }
      widths_.push_back(width);
      format(line0, current);
      widths_.pop_back();
      // The line that ended the block has no cell in this column, so the outer loop's increment
      // may step over it; the next writeLines covers it.
      line0 = current;
    }
    writeLines(line0, line1);
  }

  void writeLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.size(); ++j) {
        out_ += line[j].text;
        // A line that gets here has exactly widths_.size() + 1 cells, so only its trailing text
        // stays unpadded.
        if (j < widths_.size()) {
          out_.append(static_cast<size_t>(std::max(0, widths_[j] - line[j].width)),
                      options_.pad_char);
        }
      }
      if (i + 1 < lines_.size() || ends_with_newline_) out_.push_back('\n');
    }
  }

  std::vector<Line> lines_;
  bool ends_with_newline_;
  TabWriterOptions options_;
  std::vector<int> widths_;
  std::string out_;
};

}  // namespace

std::string AlignColumns(std::string_view text, const TabWriterOptions& options) {
  std::vector<Line> lines;
  bool ends_with_newline = !text.empty() && text.back() == '\n';
  // Left in, the final newline would make an extra empty line; the Aligner puts it back.
  if (ends_with_newline) text.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view raw =
        text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    Line line;
    size_t cell_start = 0;
    while (true) {
      size_t tab = raw.find('\t', cell_start);
      std::string_view cell = raw.substr(cell_start, tab == raw.npos ? raw.npos : tab - cell_start);
      line.push_back(Cell{std::string(cell), static_cast<int>(TextWidth(cell))});
      if (tab == raw.npos) break;
      cell_start = tab + 1;
    }
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (text.empty() && !ends_with_newline) return std::string();
  return Aligner(std::move(lines), ends_with_newline, options).Run();
}

}  // namespace sdk::cli
