#include "plugin/ui/tree_table.h"

namespace plugin::ui {

void TreeTable::Print() {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i]) render(*nodes_[i], {}, i + 1 == nodes_.size());
  }
  t_->Print();
}

// `marks` holds one mark per ancestor below the roots ("|" while that
// ancestor has siblings still to come, else a blank) and, last, the mark of
// the node's own branch. Each node works on its own copy.
void TreeTable::render(const TreeNode& node, std::vector<std::string> marks, bool last) {
  std::string prefix;
  for (size_t i = 0; i < marks.size(); ++i) {
    prefix += marks[i];
    prefix += i + 1 == marks.size() ? "__" : "  ";
  }
  std::vector<std::string> cells = node.Data();
  if (cells.empty()) cells.emplace_back();  // the marks still get a cell
  cells[0].insert(0, prefix);
  t_->Add(std::move(cells));

  if (!marks.empty() && last) marks.back() = " ";
  marks.emplace_back("|");
  std::vector<std::shared_ptr<const TreeNode>> children = node.Children();
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]) render(*children[i], marks, i + 1 == children.size());
  }
}

}  // namespace plugin::ui
