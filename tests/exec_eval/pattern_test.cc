// The LIKE matcher: catalog search patterns with their escape, and the
// matching of field text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include "exec/evaluate_predicate.h"
#include "exec/search_pattern.h"
#include "platform/log.h"
#include "sql/sql.h"
#include "util/temp_dir.h"

namespace {

// Two expected results per case because the matchers disagree on a backslash: the search pattern
// treats it as an escape, the field match as an ordinary character. Pattern MY\_TABLE therefore
// matches MY_TABLE only in the search, and MY\XTABLE only in the field match, where _ still stands
// for the X.
struct PatternCase {
  const char* text;
  const char* pattern;
  int search;  // ODBC_SQL_match_search_pattern
  int field;   // ODBC_SQL_match_field
};

// GoogleTest finds this by argument-dependent lookup; without it the struct would print as raw
// bytes, pointer values included.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << '"' << c.text << "\" \"" << c.pattern << '"'; }

class Patterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, Match) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(ODBC_SQL_match_search_pattern(c.text, c.pattern), c.search) << c.text << " " << c.pattern;
  EXPECT_EQ(ODBC_SQL_match_field(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern)), c.field)
      << c.text << " " << c.pattern;
}

// "%_" fails on empty text because _ needs one character, though % accepts none. The long run of
// a's ends in b and so can never satisfy the final c; a matcher that retried every split among the
// % signs would take very long there.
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

// The matcher and the quantified predicate write their trace lines only
// into an open trace log: with "ODBC Debug" off the trace stays closed and
// no ODBC.DBG appears.
TEST(TraceLines, AreWrittenOnlyWhileTheTraceIsOpen) {
  test_util::TempDir logs("pattern-logs");
  ASSERT_TRUE(logs.made());
  platform::log_set_directory(logs.string());
  platform::log_close(platform::LogId::Trace);
  STMT stmt{};
  PRED quantified{};
  quantified.kind = 'Q';
  const struct {
    const char* what;
    int (*call)(STMT*, PRED*);
  } kCalls[] = {
      {"search pattern", [](STMT*, PRED*) { return ODBC_SQL_match_search_pattern("orders", "ord%"); }},
      {"quantified predicate", [](STMT* s, PRED* p) { return ODBC_SQL_predicate_truth(s, p); }},
  };
  // Results are ignored, since only the effect on the log counts. The checks are EXPECT, not
  // ASSERT, so a failure still reaches the reset below.
  for (const auto& c : kCalls) {
    c.call(&stmt, &quantified);
    EXPECT_FALSE(platform::log_is_open(platform::LogId::Trace)) << c.what;
    // Catches a log that was opened and closed again within the call.
    EXPECT_FALSE(std::filesystem::exists(logs / platform::log_file_name(platform::LogId::Trace))) << c.what;
  }
  platform::log_close(platform::LogId::Trace);
  platform::log_set_directory("");
}

TEST(FieldMatch, TextEndsAtItsLength) {
  const char field[6] = {'a', 'b', 'c', 'x', 'y', 'z'};  // no terminator
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abc", 3), 1);
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abc%", 4), 1);
  // The x at index 3 lies beyond the given length and must not match.
  EXPECT_EQ(ODBC_SQL_match_field(field, 3, "abcx", 4), 0);
}

}  // namespace
