// The LIKE matcher: catalog search patterns with their escape, and the
// matching of field text.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "exec/search_pattern.h"

namespace {

// Runs each text and pattern through both matchers with a separate expected result for each, so a
// row shows where they agree and where they part. Two further tests cover what the table can't
// express: a null pattern and text without a terminator.
struct PatternCase {
  const char* text;
  const char* pattern;
  int search;  // ODBC_SQL_match_search_pattern
  // Differs from search only in rows with a backslash, an ordinary character here: MY\_TABLE
  // matches MY\XTABLE, with _ taking the X.
  int field;   // ODBC_SQL_match_field
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << '"' << c.text << "\" \"" << c.pattern << '"'; }

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, Match) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(ODBC_SQL_match_search_pattern(c.text, c.pattern), c.search) << c.text << " " << c.pattern;
  EXPECT_EQ(ODBC_SQL_match_field(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern)), c.field)
      << c.text << " " << c.pattern;
}

// The long run of a's holds no c, so a matcher that tried every way of splitting it among the %
// signs would take very long to fail.
const PatternCase kPatternCases[] = {
    {"abc", "A_C", 1, 1},
    {"abc", "%b%", 1, 1},
    {"abc", "%_", 1, 1},
    {"", "%_", 0, 0},
    {"", "%", 1, 1},
    {"", "", 1, 1},
    {"abc", "", 0, 0},
    {"abc", "ab", 0, 0},
    {"ab", "abc", 0, 0},
    {"Apple", "a%", 1, 1},
    {"MY_TABLE", "MY\\_TABLE", 1, 0},
    {"MYXTABLE", "MY\\_TABLE", 0, 0},
    {"MY\\XTABLE", "MY\\_TABLE", 0, 1},
    {"100%", "100\\%", 1, 0},
    {"1000", "100\\%", 0, 0},
    {"a%b", "a\\%b", 1, 0},
    {"axb", "a\\%b", 0, 0},
    {"banana", "%an%an%", 1, 1},
    {"banana", "b%n_", 1, 1},
    {"banana", "%na", 1, 1},
    {"banana", "%nb", 0, 0},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%a%c", 0, 0},
    {"x", "%%%", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Patterns, ::testing::ValuesIn(kPatternCases));

TEST(SearchPattern, NullPatternMatchesEverything) {
  EXPECT_EQ(ODBC_SQL_match_search_pattern("anything", nullptr), 1);
}

TEST(FieldMatch, TextEndsAtItsLength) {
  const char field[6] = {'a', 'b', 'c', 'x', 'y', 'z'};  // no terminator
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abc", 3), 1);
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abc%", 4), 1);
  // The x is in the array but past the length of 3, so it must not match.
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abcx", 4), 0);
}

}  // namespace
