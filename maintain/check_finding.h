// What a check of a database found: one damaged place per finding, named by
// its form, its index (empty for the data file and the dictionary record),
// the index block and the data record it concerns.
//
// Findings are collected per scope (the data of one form, or one index): a
// badly damaged file could otherwise yield one finding per record, so each
// scope keeps its first kMostFindingsPerScope findings and then closes with
// one finding that counts the rest.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CheckFinding {
  std::string form;     // the form's name
  std::string index;    // field or compound index name; empty for the data file and the dictionary
  std::int64_t block;   // index block, -1 when none
  std::int64_t record;  // data record number, -1 when none
  std::string what;     // what is wrong, in words
};

inline constexpr std::size_t kMostFindingsPerScope = 50;

// Adds the findings of one scope to `out`, each with the scope's form and
// index names. Adding allocates only for the finding itself: the paths
// that find nothing allocate nothing.
class FindingSink {
 public:
  FindingSink(std::vector<CheckFinding>& out, std::string form, std::string index)
      : out_(out), form_(std::move(form)), index_(std::move(index)) {}
  FindingSink(const FindingSink&) = delete;
  FindingSink& operator=(const FindingSink&) = delete;

  void add(std::int64_t block, std::int64_t record, std::string what);
  // Findings of this scope so far, those not listed included.
  std::size_t count() const { return listed_ + unlisted_; }
  // Closes the scope: the findings beyond the first kMostFindingsPerScope
  // become one finding that counts them. Adding after it starts again.
  void finish();

 private:
  std::vector<CheckFinding>& out_;
  std::string form_;
  std::string index_;
  std::size_t listed_ = 0;
  std::size_t unlisted_ = 0;
};

// A form or index name from its NUL-padded array of `size` bytes, without
// the padding.
std::string check_name(const char* name, std::size_t size);
