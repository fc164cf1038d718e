// Bounds on how deep a statement tree may grow while it is parsed.
//
// Parentheses recurse in the parser itself; chains of operators (a + b + c,
// x = 1 OR y = 2 OR ...) are read in loops but still make the tree one level
// deeper per operator, and every later walk of the tree (name resolution,
// planning, evaluation, printing, freeing) recurses along it. SQL text is
// outside input, so both are bounded: a statement nested deeper is a syntax
// error (37000) rather than a stack overflow.
#pragma once

namespace sql {

inline constexpr int kMaxParenthesisNesting = 64;
inline constexpr int kMaxTreeDepth = 1000;

// Levels taken by one parse operation in the calling thread's parse; given
// back when the operation returns. Parses in different threads are counted
// apart.
class TreeDepth {
 public:
  TreeDepth() = default;
  ~TreeDepth();
  TreeDepth(const TreeDepth&) = delete;
  TreeDepth& operator=(const TreeDepth&) = delete;

  // One more tree level (an operator of a chain); false when the tree would
  // be deeper than kMaxTreeDepth.
  bool add_level();
  // One level of parentheses, which is also a tree level; false when either
  // bound would be passed.
  bool add_parenthesis();

 private:
  int levels_ = 0;
  int parentheses_ = 0;
};

}  // namespace sql
