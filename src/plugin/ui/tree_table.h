// The tree table: a forest of nodes printed as the rows of a printable table,
// with the hierarchy drawn in the first column by ASCII branch marks.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sdk/terminal/table.h"

namespace plugin::ui {

// A node of the forest. Data returns the cells of the node's row, at least
// one; the first cell receives the branch marks.
class TreeNode {
 public:
  virtual ~TreeNode() = default;
  // The child nodes, in display order.
  virtual std::vector<std::shared_ptr<const TreeNode>> Children() const = 0;
  virtual std::vector<std::string> Data() const = 0;
};

// Prints its root nodes and all their descendants, depth first in pre-order,
// one table row per node. A root has no prefix; a node at depth d >= 1 has,
// for each of its ancestors at depths 1 to d-1, a blank when that ancestor is
// the last child of its parent and "|" otherwise, each followed by two
// blanks, then the branch head "|__".
class TreeTable {
 public:
  // `t` is a fresh table (its headers are the column titles) writing to `w`.
  TreeTable(std::unique_ptr<sdk::terminal::Table> t, std::ostream& w) : t_(std::move(t)), w_(w) {}

  void Add(std::shared_ptr<const TreeNode> node) { nodes_.push_back(std::move(node)); }

  // Adds one row per node to the table, then prints the table once. Nodes are
  // asked for their data and children only here.
  void Print();

  // The stream the table writes to.
  std::ostream& Writer() const { return w_; }

 private:
  void render(const TreeNode& node, std::vector<std::string> marks, bool last);

  std::vector<std::shared_ptr<const TreeNode>> nodes_;
  std::unique_ptr<sdk::terminal::Table> t_;
  std::ostream& w_;
};

}  // namespace plugin::ui
