// libFuzzer target: SELECTs derived from the input, prepared, bound,
// executed and fetched on a connection to a builder-made database. A small
// grammar turns the input's bytes into a statement over the forms of
// fuzz_database.h (columns, predicates, ORDER BY, DISTINCT, set functions,
// literals and parameters bound from several C types, NULL among them), so
// that most inputs run; now and then the input's own text is the
// statement. Every column of every row is read with SQLGetData into a
// buffer of exactly its declared size, in pieces when it is small. Every
// call must answer an ODBC return code, every SQL_ERROR a diagnostic, and
// once the statement is closed no temporary file may stay open and every
// heap block must be given back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/open_form.h"
#include "engine/engine.h"
#include "exec_fuzz/fuzz_database.h"
#include "odbc/handles.h"
#include "platform/heap.h"
#include "platform/message_sink.h"
#include "platform/temp_file.h"
#include "sql/tree_free.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace {

test_util::TempDir* g_root;
SQLHENV g_env;
SQLHDBC g_dbc[2];
SQLHSTMT g_stmt[2];
char g_last_state[6];  // the SQLSTATE of the latest diagnostic, for FUZZ_EXEC_PRINT

void remove_database() { delete g_root; }

SQLCHAR* text_of(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The input, read a byte at a time; zeros once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned pick(unsigned n) { return byte() % n; }
  bool chance(unsigned in) { return pick(in) == 0; }
  std::int32_t number() {
    std::uint32_t v = byte();
    v |= static_cast<std::uint32_t>(byte()) << 8;
    if (chance(4)) v |= static_cast<std::uint32_t>(byte()) << 16 | static_cast<std::uint32_t>(byte()) << 24;
    return static_cast<std::int32_t>(v);
  }
  // Up to `most` bytes of the input as they are.
  std::string bytes(std::size_t most) {
    std::size_t n = std::min<std::size_t>(pick(static_cast<unsigned>(most) + 1), size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

enum class Kind { Number, Text, Date, Time, Choice, Real };

struct Column {
  const char* name;
  Kind kind;
};

const Column kF[] = {{"id", Kind::Number}, {"n", Kind::Number}, {"t", Kind::Text},   {"d", Kind::Date},
                     {"x", Kind::Real},    {"tm", Kind::Time},  {"ch", Kind::Choice}};
const Column kG[] = {{"k", Kind::Number}, {"s", Kind::Text}};

// A parameter's value and indicator, alive until the statement has run.
struct Parameter {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN precision = 0;
  std::vector<unsigned char> value;
  SQLLEN length = 0;
  bool at_execution = false;
};

class Generator {
 public:
  explicit Generator(Input& in) : in_(in) {}

  std::string statement() {
    const unsigned from = in_.pick(4);
    use_f_ = from != 1;
    use_g_ = from != 0;
    qualify_ = use_f_ && use_g_;
    std::string s = "SELECT ";
    const bool aggregate = in_.chance(5);
    if (!aggregate && in_.chance(4)) s += "DISTINCT ";
    if (aggregate) {
      const unsigned n = 1 + in_.pick(3);
      for (unsigned i = 0; i < n; ++i) {
        static const char* const kFunctions[] = {"COUNT", "SUM", "AVG", "MIN", "MAX"};
        if (i > 0) s += ", ";
        const unsigned which = in_.pick(6);
        if (which == 5)
          s += "COUNT(*)";
        else
          s += std::string(kFunctions[which]) + "(" + column().first + ")";
      }
    } else if (in_.chance(4)) {
      s += "*";
    } else {
      const unsigned n = 1 + in_.pick(4);
      for (unsigned i = 0; i < n; ++i)
        s += (i > 0 ? ", " : "") + (in_.chance(8) ? arithmetic() : column().first);
    }
    s += " FROM ";
    s += use_f_ && use_g_ ? "f, g" : use_f_ ? "f" : "g";
    std::string where;
    if (use_f_ && use_g_ && !in_.chance(3)) where = "f.id = g.k";
    if (!in_.chance(4)) where = where.empty() ? condition(3) : where + " AND " + condition(2);
    if (!where.empty()) s += " WHERE " + where;
    if (!aggregate && in_.chance(2)) {
      const unsigned n = 1 + in_.pick(2);
      s += " ORDER BY ";
      for (unsigned i = 0; i < n; ++i)
        s += (i > 0 ? ", " : "") + column().first + (in_.chance(3) ? " DESC" : "");
    }
    return s;
  }

  std::vector<Parameter>& parameters() { return parameters_; }

 private:
  std::pair<std::string, Kind> column() {
    const bool from_f = use_f_ && (!use_g_ || in_.chance(2));
    const Column& c = from_f ? kF[in_.pick(std::size(kF))] : kG[in_.pick(std::size(kG))];
    return {(qualify_ ? std::string(from_f ? "f." : "g.") : std::string()) + c.name, c.kind};
  }

  std::string arithmetic() {
    static const char* const kOperators[] = {" + ", " - ", " * ", " / "};
    return column().first + kOperators[in_.pick(4)] + std::to_string(in_.pick(5));
  }

  std::string literal(Kind kind) {
    if (in_.chance(6)) kind = static_cast<Kind>(in_.pick(6));
    switch (kind) {
      case Kind::Number:
      case Kind::Choice:
        return std::to_string(static_cast<int>(in_.pick(60)) - 10);
      case Kind::Real:
        return std::to_string(static_cast<int>(in_.pick(300)) - 50) + "." + std::to_string(in_.pick(100));
      case Kind::Date:
        return "{d '" + std::to_string(1985 + in_.pick(50)) + "-" + std::to_string(1 + in_.pick(13)) + "-" +
               std::to_string(1 + in_.pick(31)) + "'}";
      case Kind::Time:
        return "{t '" + std::to_string(in_.pick(25)) + ":" + std::to_string(in_.pick(60)) + ":00'}";
      case Kind::Text:
        break;
    }
    std::string text = in_.chance(3) ? in_.bytes(6) : kWordsOf(in_.pick(9));
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'') quoted += '\'';
      if (c != '\0') quoted += c;
    }
    return quoted + "'";
  }

  static std::string kWordsOf(unsigned i) { return exec_fuzz::kWords[i]; }

  // A literal, a parameter or a column of the same kind.
  std::string operand(Kind kind) {
    const unsigned which = in_.pick(8);
    if (which < 3) return parameter(kind);
    if (which == 3) return column().first;
    return literal(kind);
  }

  std::string parameter(Kind kind) {
    Parameter p;
    unsigned c = in_.pick(9);
    if (in_.chance(2)) c = kind == Kind::Text ? 0 : kind == Kind::Date ? 5 : kind == Kind::Real ? 3 : 1;
    auto put = [&](const auto& v) {
      p.value.resize(sizeof v);
      std::memcpy(p.value.data(), &v, sizeof v);
      p.length = static_cast<SQLLEN>(sizeof v);
    };
    switch (c) {
      case 0: {
        std::string text = in_.chance(2) ? kWordsOf(in_.pick(9)) : in_.bytes(20);
        p.value.assign(text.begin(), text.end());
        p.length = static_cast<SQLLEN>(text.size());
        if (in_.chance(4)) {
          p.value.push_back(0);
          p.length = SQL_NTS;
        } else if (in_.chance(6)) {
          p.at_execution = true;
        }
        p.precision = 255;
        break;
      }
      case 1:
        p.c_type = SQL_C_LONG;
        p.sql_type = SQL_INTEGER;
        put(static_cast<SQLINTEGER>(in_.number()));
        break;
      case 2:
        p.c_type = SQL_C_SHORT;
        p.sql_type = SQL_SMALLINT;
        put(static_cast<SQLSMALLINT>(in_.number()));
        break;
      case 3:
        p.c_type = SQL_C_DOUBLE;
        p.sql_type = SQL_DOUBLE;
        put(static_cast<double>(in_.number()) / (1 + in_.pick(16)));
        break;
      case 4:
        p.c_type = SQL_C_TINYINT;
        p.sql_type = SQL_TINYINT;
        put(static_cast<signed char>(in_.byte()));
        break;
      case 5: {
        p.c_type = SQL_C_DATE;
        p.sql_type = SQL_DATE;
        DATE_STRUCT d{static_cast<SQLSMALLINT>(1980 + in_.pick(60)), static_cast<SQLUSMALLINT>(in_.pick(14)),
                      static_cast<SQLUSMALLINT>(in_.pick(33))};
        put(d);
        break;
      }
      case 6: {
        p.c_type = SQL_C_TIME;
        p.sql_type = SQL_TIME;
        TIME_STRUCT t{static_cast<SQLUSMALLINT>(in_.pick(26)), static_cast<SQLUSMALLINT>(in_.pick(61)),
                      static_cast<SQLUSMALLINT>(in_.pick(61))};
        put(t);
        break;
      }
      case 7:
        p.c_type = SQL_C_SBIGINT;
        p.sql_type = SQL_BIGINT;
        put(static_cast<std::int64_t>(in_.number()) * (in_.chance(3) ? 1000000007LL : 1));
        break;
      default:
        p.c_type = SQL_C_FLOAT;
        p.sql_type = in_.chance(2) ? SQL_REAL : SQL_CHAR;
        p.precision = 20;
        put(static_cast<float>(in_.number()) / 7.0f);
        break;
    }
    if (in_.chance(5)) p.length = SQL_NULL_DATA;
    parameters_.push_back(std::move(p));
    return "?";
  }

  std::string condition(int depth) {
    const unsigned which = in_.pick(depth > 0 ? 12 : 8);
    if (which >= 8) {
      if (which == 8) return "NOT (" + condition(depth - 1) + ")";
      if (which == 9) return "(" + condition(depth - 1) + ")";
      return condition(depth - 1) + (which == 10 ? " AND " : " OR ") + condition(depth - 1);
    }
    auto [name, kind] = column();
    if (in_.chance(10)) {
      name = arithmetic();
      kind = Kind::Number;
    }
    switch (which) {
      case 0:
      case 1: {
        static const char* const kComparisons[] = {" = ", " < ", " > ", " <= ", " >= ", " <> "};
        return name + kComparisons[in_.pick(6)] + operand(kind);
      }
      case 2:
        return name + (in_.chance(4) ? " NOT" : "") + " BETWEEN " + operand(kind) + " AND " + operand(kind);
      case 3: {
        static const char* const kPatterns[] = {"'a%'", "'%an%'", "'_'", "'b_n%'", "'%'", "'A%t'", "'%_'"};
        return name + (in_.chance(4) ? " NOT" : "") + " LIKE " +
               (in_.chance(3)   ? parameter(Kind::Text)
                : in_.chance(2) ? literal(Kind::Text)
                                : kPatterns[in_.pick(7)]);
      }
      case 4: {
        std::string s = name + (in_.chance(4) ? " NOT" : "") + " IN (";
        const unsigned n = 1 + in_.pick(4);
        for (unsigned i = 0; i < n; ++i)
          s += (i > 0 ? ", " : "") + (in_.chance(4) ? parameter(kind) : literal(kind));
        return s + ")";
      }
      case 5:
        return name + (in_.chance(2) ? " IS NOT NULL" : " IS NULL");
      case 6:
        return literal(kind) + (in_.chance(2) ? " = " : " < ") + literal(kind);
      default:
        return name + " = " + operand(kind);
    }
  }

  Input& in_;
  bool use_f_ = true, use_g_ = false, qualify_ = false;
  std::vector<Parameter> parameters_;
};

// Every SQL_ERROR and SQL_SUCCESS_WITH_INFO must come with a diagnostic.
void check(SQLHSTMT stmt, SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS:
    case SQL_NO_DATA_FOUND:
    case SQL_NEED_DATA:
      return;
    case SQL_SUCCESS_WITH_INFO:
    case SQL_ERROR: {
      SQLCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
      SQLSMALLINT length = 0;
      if (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, message, sizeof message, &length) !=
              SQL_SUCCESS ||
          state[0] == '\0')
        std::abort();
      std::memcpy(g_last_state, state, sizeof g_last_state);
      while (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, message, sizeof message, &length) ==
             SQL_SUCCESS) {
      }
      return;
    }
    default:
      std::abort();
  }
}

// A C type for SQLGetData and the size of its buffer.
struct Target {
  SQLSMALLINT c_type;
  SQLLEN size;  // 0: the type's own size
};

Target target(Input& in) {
  static const Target kTargets[] = {
      {SQL_C_CHAR, 1},  {SQL_C_CHAR, 2},  {SQL_C_CHAR, 5},      {SQL_C_CHAR, 64},    {SQL_C_BINARY, 3},
      {SQL_C_LONG, 0},  {SQL_C_SHORT, 0}, {SQL_C_TINYINT, 0},   {SQL_C_DOUBLE, 0},   {SQL_C_FLOAT, 0},
      {SQL_C_DATE, 0},  {SQL_C_TIME, 0},  {SQL_C_TIMESTAMP, 0}, {SQL_C_BIT, 0},      {SQL_C_SBIGINT, 0},
      {SQL_C_WCHAR, 6}, {SQL_C_WCHAR, 1}, {SQL_C_ULONG, 0},     {SQL_C_DEFAULT, 64}, {SQL_C_CHAR, 0},
  };
  return kTargets[in.pick(std::size(kTargets))];
}

SQLLEN size_of(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_SHORT:
      return 2;
    case SQL_C_TINYINT:
    case SQL_C_BIT:
      return 1;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
      return 8;
    case SQL_C_DATE:
      return sizeof(DATE_STRUCT);
    case SQL_C_TIME:
      return sizeof(TIME_STRUCT);
    case SQL_C_TIMESTAMP:
      return sizeof(TIMESTAMP_STRUCT);
    default:
      return 0;
  }
}

// Reads one column in pieces while the driver says there is more.
void get_column(SQLHSTMT stmt, SQLUSMALLINT column, Input& in) {
  const Target t = target(in);
  const SQLLEN own = size_of(t.c_type);
  SQLLEN size = own > 0 ? own : t.size;
  // Now and then a size of zero for a text: nothing may be written.
  if (own == 0 && in.chance(20)) size = 0;
  // Exactly the buffer's size, so that a write past it is caught; a
  // zero-size buffer is still a real allocation. SQL_C_DEFAULT of a date
  // or time column is a structure, written whatever the size says.
  const SQLLEN allocated =
      t.c_type == SQL_C_DEFAULT ? std::max<SQLLEN>(size, sizeof(TIMESTAMP_STRUCT)) : size;
  std::unique_ptr<unsigned char[]> buffer(
      new unsigned char[static_cast<std::size_t>(allocated > 0 ? allocated : 1)]);
  SQLLEN length = 0;
  // A buffer with room for no more than the terminator moves no piece
  // forward: a few calls of it, then the next column.
  const bool stuck = (own == 0 && size <= 1) || (t.c_type == SQL_C_WCHAR && size <= 3);
  for (int piece = 0; piece < 200; ++piece) {
    SQLRETURN rc = SQLGetData(stmt, column, t.c_type, buffer.get(), size, in.chance(8) ? nullptr : &length);
    check(stmt, rc);
    if (rc != SQL_SUCCESS_WITH_INFO || (stuck && piece == 2)) return;
  }
  std::abort();  // pieces that never end
}

SQLRETURN run(SQLHSTMT stmt, const std::string& text, std::vector<Parameter>& parameters, Input& in) {
  SQLRETURN rc = SQLPrepare(stmt, text_of(text.c_str()), static_cast<SQLINTEGER>(text.size()));
  check(stmt, rc);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return -100;
  SQLSMALLINT count = 0;
  check(stmt, SQLNumParams(stmt, &count));
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    Parameter& p = parameters[i];
    if (in.chance(40)) continue;  // left unbound: 07001
    if (p.at_execution) p.length = SQL_DATA_AT_EXEC;
    check(stmt, SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.c_type,
                                 p.sql_type, p.precision, 0, p.value.empty() ? nullptr : p.value.data(),
                                 static_cast<SQLLEN>(p.value.size()), &p.length));
  }
  // A bound first column, read by SQLFetch itself.
  std::unique_ptr<unsigned char[]> bound;
  SQLLEN bound_length = 0;
  if (in.chance(3)) {
    const Target t = target(in);
    const SQLLEN size = size_of(t.c_type) > 0 ? size_of(t.c_type) : t.size;
    const SQLLEN allocated =
        t.c_type == SQL_C_DEFAULT ? std::max<SQLLEN>(size, sizeof(TIMESTAMP_STRUCT)) : size;
    bound.reset(new unsigned char[static_cast<std::size_t>(allocated > 0 ? allocated : 1)]);
    check(stmt, SQLBindCol(stmt, 1, t.c_type, bound.get(), size, in.chance(6) ? nullptr : &bound_length));
  }
  // The description of the parameters and of the result, the numbers one
  // past either end included, with and without output pointers.
  for (SQLUSMALLINT i = 0; i <= static_cast<SQLUSMALLINT>(count + 1); ++i) {
    SQLSMALLINT type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    if (in.chance(2))
      check(stmt, SQLDescribeParam(stmt, i, &type, &precision, &scale, &nullable));
    else
      check(stmt, SQLDescribeParam(stmt, i, nullptr, nullptr, nullptr, nullptr));
  }
  SQLSMALLINT columns = 0;
  check(stmt, SQLNumResultCols(stmt, &columns));
  if (in.chance(3)) {
    for (SQLUSMALLINT c = 0; c <= static_cast<SQLUSMALLINT>(columns + 1); ++c) {
      SQLCHAR name[8];
      SQLSMALLINT name_length = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN precision = 0;
      check(stmt, SQLDescribeCol(stmt, c, name, static_cast<SQLSMALLINT>(in.pick(9)), &name_length, &type,
                                 &precision, &scale, &nullable));
      char attribute[5];
      SQLSMALLINT text_length = 0;
      SQLLEN number = 0;
      check(stmt, SQLColAttributes(stmt, c, static_cast<SQLUSMALLINT>(in.pick(20)), attribute,
                                   static_cast<SQLSMALLINT>(in.pick(6)), &text_length, &number));
    }
  }
  // Executed once or twice, the second time after a close and with the
  // numeric parameters' values changed in place.
  const int executions = in.chance(4) ? 2 : 1;
  SQLRETURN executed = SQL_ERROR;
  for (int execution = 0; execution < executions; ++execution) {
    if (execution > 0) {
      check(stmt, SQLFreeStmt(stmt, SQL_CLOSE));
      for (Parameter& p : parameters)
        if (p.c_type != SQL_C_CHAR)
          for (unsigned char& b : p.value) b = static_cast<unsigned char>(b ^ in.byte());
    }
    rc = SQLExecute(stmt);
    check(stmt, rc);
    for (int round = 0; rc == SQL_NEED_DATA && round < 20; ++round) {
      SQLPOINTER which = nullptr;
      rc = SQLParamData(stmt, &which);
      check(stmt, rc);
      if (rc != SQL_NEED_DATA) break;
      Parameter* p = nullptr;
      for (Parameter& q : parameters)
        if (!q.value.empty() && which == q.value.data()) p = &q;
      if (p == nullptr) break;
      // In two pieces, or as one with SQL_NTS or SQL_NULL_DATA.
      const unsigned how = in.pick(4);
      if (how == 0) {
        check(stmt, SQLPutData(stmt, nullptr, SQL_NULL_DATA));
      } else if (how == 1) {
        std::string piece(p->value.begin(), p->value.end());
        check(stmt, SQLPutData(stmt, piece.data(), SQL_NTS));
      } else {
        const std::size_t half = p->value.size() / 2;
        check(stmt, SQLPutData(stmt, p->value.data(), static_cast<SQLLEN>(half)));
        check(stmt, SQLPutData(stmt, p->value.data() + half, static_cast<SQLLEN>(p->value.size() - half)));
      }
    }
    executed = rc;
    // A failed execution keeps no temporary file (the other statement's
    // were dropped with its tree).
    if (rc == SQL_ERROR && platform::temp_file_open_count() != 0) std::abort();
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) continue;
    SQLLEN rows = 0;
    check(stmt, SQLRowCount(stmt, in.chance(8) ? nullptr : &rows));
    // Now and then the fetching stops early, before the close; at most 120
    // rows, which every single-form result fits in.
    const int most = in.chance(4) ? static_cast<int>(in.pick(4)) : 120;
    for (int row = 0; row < most; ++row) {
      rc = SQLFetch(stmt);
      check(stmt, rc);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      for (SQLSMALLINT c = 1; c <= columns + (in.chance(30) ? 1 : 0); ++c) {
        get_column(stmt, static_cast<SQLUSMALLINT>(c), in);
        if (in.chance(10)) get_column(stmt, static_cast<SQLUSMALLINT>(c), in);
      }
    }
    if (rc == SQL_NO_DATA_FOUND && in.chance(4)) check(stmt, SQLFetch(stmt));
  }
  check(stmt, SQLFreeStmt(stmt, SQL_CLOSE));
  check(stmt, SQLFreeStmt(stmt, SQL_UNBIND));
  check(stmt, SQLFreeStmt(stmt, SQL_RESET_PARAMS));
  return executed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = new test_util::TempDir("varnholt-exec-fuzz");
  if (g_root->path().empty()) std::abort();
  std::string sources;
  for (std::uint8_t scheme : {std::uint8_t{0}, std::uint8_t{1}}) {
    const std::string name = scheme == 0 ? "Fuzz" : "Fuzz1";
    const std::string db = (g_root->path() / name / "db").string(),
                      de = (g_root->path() / name / "de").string();
    std::string error;
    if (dbbuild::write_database(exec_fuzz::schema(scheme), db, de, &error) != dbbuild::kBuildOk) std::abort();
    sources += test_util::data_source(name, db, "Fuzz", de);
  }
  test_util::write_profiles(
      g_root->path(),
      test_util::driver_section("/nonexistent/libVarnholt.so", "Suppress Error Messages = Yes\n"), sources);
  test_util::use_profiles(g_root->path());
  std::atexit(remove_database);
  platform::message_sink_set_suppressed(true);
  if (SQLAllocEnv(&g_env) != SQL_SUCCESS) std::abort();
  for (int i = 0; i < 2; ++i) {
    if (SQLAllocConnect(g_env, &g_dbc[i]) != SQL_SUCCESS ||
        SQLConnect(g_dbc[i], text_of(i == 0 ? "Fuzz" : "Fuzz1"), SQL_NTS, text_of("ALICE"), SQL_NTS,
                   text_of("WONDER"), SQL_NTS) != SQL_SUCCESS ||
        SQLAllocStmt(g_dbc[i], &g_stmt[i]) != SQL_SUCCESS)
      std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4000) return 0;
  Input in(data, size);
  const std::uint8_t flags = in.byte();
  SQLHSTMT stmt = g_stmt[flags & 1];
  // A tiny memory bound sends results and sorts to temporary files; one
  // of their creations may fail.
  platform::temp_set_memory_bound((flags & 6) == 0 ? 1 : 0);
  platform::temp_fail_nth_create((flags & 0x38) == 0x38 ? 1 + (flags >> 6) : 0);
  Generator generator(in);
  std::string text;
  if ((flags & 0xc0) == 0xc0 && (flags & 0x30) == 0)
    text = in.rest();
  else
    text = generator.statement();
  // FUZZ_EXEC_PRINT set: each statement on stderr, to reproduce a finding.
  static const bool print = std::getenv("FUZZ_EXEC_PRINT") != nullptr;
  const std::size_t blocks = platform::heap_block_count();
  const SQLRETURN rc = run(stmt, text, generator.parameters(), in);
  if (print)
    std::fprintf(stderr, "[%s] %d %s %s\n", (flags & 1) != 0 ? "Fuzz1" : "Fuzz", rc,
                 rc < 0 ? g_last_state : "", text.c_str());
  // What the next SQLPrepare would do: close the forms the execution
  // opened, then free the tree.
  auto* handle = static_cast<STMT*>(stmt);
  QM_set_statement(handle->engine_statement);
  for (const TABLE* t = handle->tables; t != nullptr; t = t->next) QM_close_form(t->correlation_name);
  ODBC_SQL_free_tree(handle);
  platform::temp_fail_nth_create(0);
  if (platform::temp_file_open_count() != 0) std::abort();
  if (platform::heap_block_count() != blocks) std::abort();
  return 0;
}
