// Column alignment of tab-separated text, as the command help uses it: cells
// end with a tab, the text after a line's last tab is not aligned, and the
// cells of one column across consecutive lines are padded to a common width.
#pragma once

#include <string>
#include <string_view>

namespace sdk::cli {

struct TabWriterOptions {
  int min_width = 1;  // smallest cell width, padding included
  int padding = 2;    // spaces added to the widest cell of a column
  char pad_char = ' ';
};

// Aligns `text` (lines separated by '\n', cells terminated by '\t'). Widths
// are terminal columns, as tables count them (sdk::TextWidth): an East Asian
// wide character takes two.
std::string AlignColumns(std::string_view text, const TabWriterOptions& options = {});

}  // namespace sdk::cli
