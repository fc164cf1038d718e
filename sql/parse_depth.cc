/*
 * Counts the depth of the running parse in two per-thread counters; each TreeDepth remembers its
 * own share and gives back exactly that when destroyed.
 */
#include "sql/parse_depth.h"

namespace sql {
namespace {

thread_local int tree_levels = 0;
thread_local int parenthesis_levels = 0;

}  // namespace

TreeDepth::~TreeDepth() {
  tree_levels -= levels_;
  parenthesis_levels -= parentheses_;
}

bool TreeDepth::add_level() {
  if (tree_levels >= kMaxTreeDepth) return false;
  ++tree_levels;
  ++levels_;
  return true;
}

bool TreeDepth::add_parenthesis() {
  // Tested before add_level, so a refusal at either bound changes no counter.
  if (parenthesis_levels >= kMaxParenthesisNesting) return false;
  if (!add_level()) return false;
  ++parenthesis_levels;
  ++parentheses_;
  return true;
}

}  // namespace sql
