/*
 * Builds small forests of nodes, prints them through a real printable table into a string stream
 * and compares the text. The fixture turns colors off, so the expected rows are plain characters
 * and the column widths can be counted by eye. Between them the tests cover the branch marks,
 * roots, short rows, an empty forest and a node without cells.
 */
#include "plugin/ui/tree_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/terminal/colors.h"

namespace plugin::ui {
namespace {

class Node final : public TreeNode {
 public:
  Node(std::vector<std::string> data, std::vector<std::shared_ptr<const TreeNode>> children = {})
      : data_(std::move(data)), children_(std::move(children)) {}
  std::vector<std::shared_ptr<const TreeNode>> Children() const override { return children_; }
  std::vector<std::string> Data() const override { return data_; }

 private:
  std::vector<std::string> data_;
  std::vector<std::shared_ptr<const TreeNode>> children_;
};

// Gives each node two cells, its name and the name after "v-", so a row in the expected text shows
// which node produced it.
std::shared_ptr<const TreeNode> N(std::string name,
                                  std::vector<std::shared_ptr<const TreeNode>> children = {}) {
  return std::make_shared<Node>(std::vector<std::string>{name, "v-" + name}, std::move(children));
}

class TreeTableTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk::terminal::ResetColorsForTesting(false); }  // plain text

  // The printable table and the tree share out_, which the test reads back after Print.
  TreeTable MakeTree() {
    return TreeTable(std::make_unique<sdk::terminal::PrintableTable>(
                         out_, std::vector<std::string>{"Name", "Value"}),
                     out_);
  }

  std::ostringstream out_;
};

// The widest first cell, "|  |__X", has seven characters and three blanks follow it, so the second
// column starts at the eleventh. The last column is not padded to its width.
TEST_F(TreeTableTest, ForestWithBranchMarks) {
  TreeTable tree = MakeTree();
  tree.Add(N("P", {N("A", {N("X")}), N("B", {N("Y")})}));
  tree.Add(N("Q", {N("C")}));
  tree.Print();
  EXPECT_EQ(out_.str(),
            "Name      Value   \n"  // the first column is as wide as "|  |__X"
            "P         v-P   \n"
            "|__A      v-A   \n"
            "|  |__X   v-X   \n"
            "|__B      v-B   \n"
            "   |__Y   v-Y   \n"  // B is the last child of P: a blank where "|" stood
            "Q         v-Q   \n"
            "|__C      v-C   \n");
}

TEST_F(TreeTableTest, ThreeLevels) {
  struct Case {
    const char* name;
    bool child_is_last;
    const char* grandchild_prefix;
  };
  static const Case kCases[] = {
      {"child is the last", true, "   |__"},
      {"child has a sibling after it", false, "|  |__"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one stream, so the rows of the case before must go.
    out_.str("");
    TreeTable tree = MakeTree();
    std::vector<std::shared_ptr<const TreeNode>> children = {N("child", {N("grand")})};
    if (!c.child_is_last) children.push_back(N("sibling"));
    tree.Add(N("root", std::move(children)));
    tree.Print();
    std::string want = std::string(c.grandchild_prefix) + "grand";
    // The line break before the prefix and the blank after the name pin the match to a whole first
    // cell; without them "   |__grand" could match inside a longer prefix.
    EXPECT_NE(out_.str().find("\n" + want + " "), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("\n|__child "), std::string::npos) << out_.str();
  }
}

TEST_F(TreeTableTest, RootsAreNeverPrefixed) {
  TreeTable tree = MakeTree();
  tree.Add(N("one"));
  tree.Add(N("two"));
  tree.Add(N("three"));
  tree.Print();
  EXPECT_EQ(out_.str(),
            "Name    Value   \n"
            "one     v-one   \n"
            "two     v-two   \n"
            "three   v-three   \n");
}

// A row with fewer cells than there are headers ends after its last cell.
TEST_F(TreeTableTest, SingleRootRowIsUnchanged) {
  TreeTable tree = MakeTree();
  tree.Add(std::make_shared<Node>(std::vector<std::string>{"only"}));
  tree.Print();
  EXPECT_EQ(out_.str(),
            "Name   Value   \n"
            "only   \n");
}

TEST_F(TreeTableTest, NoNodesPrintsTheHeaderOnly) {
  TreeTable tree = MakeTree();
  tree.Print();
  EXPECT_EQ(out_.str(), "Name   Value   \n");
}

TEST_F(TreeTableTest, NodeWithoutCellsStillShowsItsBranch) {
  // Nodes always give at least one cell; one that does not gets an empty one
  // rather than breaking the print.
  TreeTable tree = MakeTree();
  tree.Add(N("P", {std::make_shared<Node>(std::vector<std::string>{})}));
  tree.Print();
  EXPECT_EQ(out_.str(),
            "Name   Value   \n"
            "P      v-P   \n"
            "|__    \n");
}

}  // namespace
}  // namespace plugin::ui
