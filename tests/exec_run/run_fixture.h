// Builder-made databases for running SELECTs, and a statement that is
// prepared through the front end, has its forms opened under their
// correlation names and is executed and fetched with the executor.
//
// Database "Run" (index scheme 0) and "Run1" (scheme 1, same records);
// "RunV" and "RunV1" the same with vacant index entries:
//   fruit  id (integer, unique index), name (text 10, indexed), qty (2-byte
//          integer, indexed), day (date); record 5 deleted
//   | id | name    | qty   | day        |
//   | 1  | cherry  | 5     | 2020-01-03 |
//   | 2  | apple   | 10    | 2019-05-01 |
//   | 3  | Banana  | blank | 2021-07-07 |
//   | 4  | apricot | 10    | blank      |
//   | 5  | date    | 39    | 2018-01-01 |
//   | 6  | fig     | 7     | (deleted)  |
//   cust   id (integer, unique index), name: (1 Ann) (2 Bob) (3 Cy)
//   ord    oid, cust (integer, indexed), qty (2-byte integer, indexed):
//          (10 1 5) (11 2 7) (12 1 3) (13 9 1) (14 blank 2)
//   empty  a (integer)
//   big    k (integer, unique index), n (2-byte, indexed), t (text 6,
//          indexed), p (integer), d (six-digit date, indexed), and a
//          field of each other type: tm (time), c (choice Red/Green/Blue),
//          f (double, two decimals), g (float, one decimal), ns (numeric
//          string 3): 80 generated records with repeated and blank values,
//          the dates across the base year's hundred years 1931 to 2030 and
//          on their ends; link r (integer, indexed), s (2-byte): 40 records
//          referring to big.k, some to nothing
//   people k (integer, unique index), name (text 10, indexed), Code (text
//          6), "Name Copy" (text 10), Age (2-byte integer), Score (4-byte
//          float), Ratio (8-byte fixed point):
//   | k | name     | Code  | Name Copy | Age   | Score | Ratio |
//   | 1 | Delgado  | DEL   | delgado   | 0     | -5.5  | 2.25  |
//   | 2 | \x8Fkerlund | AKE   | Akerlund  | 5     | blank | blank |
//   | 3 | Bergmann | bergm | BERG      | blank | 5.5   | -1.5  |
//   | 4 | a_b      | A_B   | a_b       | 0     | 0     | 0     |
//   | 5 | Admin    | ADMIN | admin     | 7     | blank | -3    |
//   | 6 | ADMIN    | z     | ADMINX    | 0     | -0.25 | blank |
//          (\x8F is the OEM byte of Å)
//   mix    k (integer, unique index), t (text 8, indexed), f (4-byte float,
//          indexed): 90 generated records of mixed-case and accented
//          words, negative, zero, positive and blank numbers
//   notes  id (integer, unique index), code (text 8), note (text 17) both
//          with fast-text indexes, salary (double, 2 decimals, indexed),
//          dept (2-byte integer, indexed); the notes "olive oil bottleA" and
//          "olive oil bottleB" hash alike (the hash does not sample the 17th
//          character); record 9 deleted:
//   | id | code  | note              | salary  | dept |
//   | 1  | A1    | olive             | 1000    | 8    |
//   | 2  | blank | olive oil bottleA | blank   | 9    |
//   | 3  | B2    | olive oil bottleB | 3044.48 | 8    |
//   | 4  | blank | Olive tree        | 5000    | 3    |
//   | 5  | A1    | apple             | blank   | 10   |
//   | 6  | C3    | blank             | 3044.49 | 8    |
//   | 7  | blank | olive oil bottleA | 200     | 12   |
//   | 8  | A1    | olive oil bottleB | 4000    | 1    |
//   | 9  | B2    | olive             | 1       | 8    | (deleted)
//   assort k (integer, unique index), n (2-byte, indexed), f (double, 2
//          decimals, indexed), t (text 6, indexed), c (text 8, fast-text
//          index), h (text 17, fast-text index), p (integer), ch (choice
//          red/green/blue, indexed), d (long date, indexed): 90 generated
//          records with repeated and blank values, texts that hash alike,
//          invalid choices and day numbers, some deleted; an index of
//          every kind for the random plans
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/open_form.h"
#include "engine/engine.h"
#include "exec/convert_to_c.h"
#include "exec/execute.h"
#include "odbc/odbc.h"
#include "platform/message_sink.h"
#include "sql/sql.h"
#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace run_test {

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0,
                               std::uint8_t scheme = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length, attributes);
  f.index_scheme = scheme;
  return f;
}

inline const char* const kWords[] = {"ab", "abc", "b", "Abd", "ba", "c", "abz", "aa"};
// Words of form mix: cases, '_' (between the cases in byte order) and OEM
// accented letters (0x8F Å, 0x84 ä, 0x86 å, 0x80 Ç, 0x82 é).
inline const char* const kMixedWords[] = {"Admin",       "ADMIN",   "a_b",      "Bergmann",
                                          "\x8Fkerlund", "Delgado", "\x84rger", "b\x86t",
                                          "\x80\x61",    "caf\x82", "CAFE",     "zed"};
inline const double kMixedNumbers[] = {-5.5, -0.25, 0.0, 0.5, 5.5, 12.0, -12.0};

inline dbbuild::FieldDef number_field(const char* name, std::uint8_t numeric_type, int length,
                                      std::uint8_t attributes = 0, std::uint8_t scheme = 0) {
  dbbuild::FieldDef f = field(name, dbbuild::kNumber, length, attributes, scheme);
  f.numeric_type = numeric_type;
  f.display_size = 8;
  f.significant_digits = 2;
  return f;
}

// The ends of the hundred years a six-digit date holds with base year 30,
// the base year itself and the turn of the century.
inline const char* const kEdgeDates[] = {"1931-01-01", "2030-12-31", "2030-05-05", "1999-12-31",
                                         "2000-01-01"};

inline const char* const kDays[] = {"2020-01-03", "2019-05-01", "1999-12-31", "2020-01-04"};
inline const double kReals[] = {-1.5, 0, 2.25, 3044.48, 3044.49, 10, 7.5};
inline const char* const kCodes[] = {"A1", "a1", "B2", "C3", "olive"};
// The three bottles hash alike: the hash of a 17-character text does not
// sample its last character.
inline const char* const kNotes[] = {
    "olive", "olive oil", "olive oil bottleA", "olive oil bottleB", "Olive tree", "oliver",
    "apple", "a",         "olive oil bottleC", "OLIVE OIL BOTTLEA"};

// A double with two decimals (display 9, 6 significant digits).
inline dbbuild::FieldDef decimal(const char* name, std::uint8_t scheme) {
  dbbuild::FieldDef f = field(name, dbbuild::kNumber, 8, dbbuild::kIndexed, scheme);
  f.numeric_type = 1;
  f.display_size = 9;
  f.significant_digits = 6;
  return f;
}

inline dbbuild::Schema schema(std::uint8_t scheme) {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Run";
  s.letter = 'R';
  s.date_standard = 2;
  s.base_year = 30;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  auto I = [](std::int64_t v) { return Value::of_integer(v); };
  auto T = [](const char* v) { return Value::of_text(v); };
  const Value B = Value::blank();

  FormDef fruit;
  fruit.name = "fruit";
  fruit.fields = {field("id", kNumber, 4, kIndexed | kUnique, scheme),
                  field("name", kText, 10, kIndexed, scheme), field("qty", kNumber, 2, kIndexed, scheme),
                  field("day", kDate, -1)};
  auto f = [](Value id, Value name, Value qty, Value day, bool deleted = false) {
    Record r;
    r.values = {{"id", id}, {"name", name}, {"qty", qty}, {"day", day}};
    r.deleted = deleted;
    return r;
  };
  fruit.records = {f(I(1), T("cherry"), I(5), T("2020-01-03")), f(I(2), T("apple"), I(10), T("2019-05-01")),
                   f(I(3), T("Banana"), B, T("2021-07-07")),    f(I(4), T("apricot"), I(10), B),
                   f(I(5), T("date"), I(39), T("2018-01-01")),  f(I(6), T("fig"), I(7), B, true)};
  s.forms.push_back(fruit);

  FormDef cust;
  cust.name = "cust";
  cust.fields = {field("id", kNumber, 4, kIndexed | kUnique, scheme), field("name", kText, 10)};
  for (auto [id, name] : {std::pair{1, "Ann"}, {2, "Bob"}, {3, "Cy"}}) {
    Record r;
    r.values = {{"id", I(id)}, {"name", T(name)}};
    cust.records.push_back(r);
  }
  s.forms.push_back(cust);

  FormDef ord;
  ord.name = "ord";
  ord.fields = {field("oid", kNumber, 4), field("cust", kNumber, 4, kIndexed, scheme),
                field("qty", kNumber, 2, kIndexed, scheme)};
  auto o = [&](int oid, Value c, int qty) {
    Record r;
    r.values = {{"oid", I(oid)}, {"cust", c}, {"qty", I(qty)}};
    return r;
  };
  ord.records = {o(10, I(1), 5), o(11, I(2), 7), o(12, I(1), 3), o(13, I(9), 1), o(14, B, 2)};
  s.forms.push_back(ord);

  FormDef empty;
  empty.name = "empty";
  empty.fields = {field("a", kNumber, 4)};
  s.forms.push_back(empty);

  std::mt19937 random(12);
  std::mt19937 dates(31);
  FormDef big;
  big.name = "big";
  big.fields = {field("k", kNumber, 4, kIndexed | kUnique, scheme), field("n", kNumber, 2, kIndexed, scheme),
                field("t", kText, 6, kIndexed, scheme), field("p", kNumber, 4),
                field("d", kDate, -1, kIndexed, scheme)};
  FieldDef big_choice = field("c", kChoice, -1);
  big_choice.choices = {"Red", "Green", "Blue"};
  FieldDef big_double = field("f", kNumber, 8);
  big_double.numeric_type = 2;
  big_double.display_size = 9;
  big_double.significant_digits = 6;
  FieldDef big_float = field("g", kNumber, 4);
  big_float.numeric_type = 1;
  big_float.display_size = 7;
  big_float.significant_digits = 5;
  big.fields.insert(big.fields.end(), {field("tm", kTime, -1), big_choice, big_double, big_float,
                                       field("ns", kNumericString, 3)});
  // The other types' values come from a generator of their own, so that
  // the fields before them keep the values they always had.
  std::mt19937 other(34);
  const auto among = [&](unsigned n) { return static_cast<unsigned>(other() % n); };
  const auto maybe = [&](Value v) { return among(7) == 0 ? B : v; };
  for (int i = 0; i < 80; ++i) {
    Record r;
    const int n = static_cast<int>(random() % 12) - 3;
    const auto w = random() % 9;
    const auto pick = dates() % 12;
    Value day = B;
    if (pick < 5) {
      day = T(kEdgeDates[pick]);
    } else if (pick < 11) {
      const auto year = static_cast<unsigned>(1931 + dates() % 100);
      const auto month = static_cast<unsigned>(1 + dates() % 12);
      const auto date = static_cast<unsigned>(1 + dates() % 28);
      char text[32];
      std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, date);
      day = T(text);
    }
    r.values = {{"k", I(i * 3 % 101)},
                {"n", n == 8 ? B : I(n)},
                {"t", w == 8 ? B : T(kWords[w])},
                {"p", I(static_cast<std::int64_t>(random() % 50))},
                {"d", day}};
    char time[16], digits[8];
    const unsigned hour = among(24), minute = among(60), second = among(60);
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", hour, minute, second);
    std::snprintf(digits, sizeof digits, "%03u", among(1000));
    const unsigned colour = among(3), hundredths = among(20001), tenths = among(2001);
    r.values.insert(r.values.end(),
                    {{"tm", maybe(T(time))},
                     {"c", maybe(T(big_choice.choices[colour].c_str()))},
                     {"f", maybe(Value::of_real((static_cast<double>(hundredths) - 10000) / 100))},
                     {"g", maybe(Value::of_real((static_cast<double>(tenths) - 1000) / 10))},
                     {"ns", maybe(T(digits))}});
    r.deleted = i % 17 == 5;
    big.records.push_back(r);
  }
  s.forms.push_back(big);

  FormDef link;
  link.name = "link";
  link.fields = {field("r", kNumber, 4, kIndexed, scheme), field("s", kNumber, 2)};
  for (int i = 0; i < 40; ++i) {
    Record r;
    r.values = {{"r", I(static_cast<std::int64_t>(random() % 110))}, {"s", I(i % 7)}};
    link.records.push_back(r);
  }
  s.forms.push_back(link);

  FormDef people;
  people.name = "people";
  people.fields = {field("k", kNumber, 4, kIndexed | kUnique, scheme),
                   field("name", kText, 10, kIndexed, scheme),
                   field("Code", kText, 6),
                   field("Name Copy", kText, 10),
                   field("Age", kNumber, 2),
                   number_field("Score", 1, 4),
                   number_field("Ratio", 2, 8)};
  auto R = [](double v) { return Value::of_real(v); };
  auto p = [](Value k, Value name, Value code, Value copy, Value age, Value score, Value ratio) {
    Record r;
    r.values = {{"k", k},     {"name", name},   {"Code", code},  {"Name Copy", copy},
                {"Age", age}, {"Score", score}, {"Ratio", ratio}};
    return r;
  };
  people.records = {p(I(1), T("Delgado"), T("DEL"), T("delgado"), I(0), R(-5.5), R(2.25)),
                    p(I(2), T("\x8Fkerlund"), T("AKE"), T("Akerlund"), I(5), B, B),
                    p(I(3), T("Bergmann"), T("bergm"), T("BERG"), B, R(5.5), R(-1.5)),
                    p(I(4), T("a_b"), T("A_B"), T("a_b"), I(0), R(0), R(0)),
                    p(I(5), T("Admin"), T("ADMIN"), T("admin"), I(7), B, R(-3)),
                    p(I(6), T("ADMIN"), T("z"), T("ADMINX"), I(0), R(-0.25), B)};
  s.forms.push_back(people);

  FormDef mix;
  mix.name = "mix";
  mix.fields = {field("k", kNumber, 4, kIndexed | kUnique, scheme), field("t", kText, 8, kIndexed, scheme),
                number_field("f", 1, 4, kIndexed, scheme)};
  std::mt19937 mixed(41);
  for (int i = 0; i < 90; ++i) {
    Record r;
    const auto w = mixed() % 13;
    const auto n = mixed() % 8;
    r.values = {{"k", I(i * 7 % 97)},
                {"t", w == 12 ? B : T(kMixedWords[w])},
                {"f", n == 7 ? B : R(kMixedNumbers[n])}};
    r.deleted = i % 19 == 4;
    mix.records.push_back(r);
  }
  s.forms.push_back(mix);

  FormDef notes;
  notes.name = "notes";
  notes.fields = {field("id", kNumber, 4, kIndexed | kUnique, scheme),
                  field("code", kText, 8, kIndexed, scheme), field("note", kText, 17, kIndexed, scheme),
                  decimal("salary", scheme), field("dept", kNumber, 2, kIndexed, scheme)};
  notes.fields[1].index_type = kFastText;
  notes.fields[2].index_type = kFastText;
  auto note_record = [&](int id, Value code, Value note, Value salary, int dept, bool deleted = false) {
    Record r;
    r.values = {{"id", I(id)}, {"code", code}, {"note", note}, {"salary", salary}, {"dept", I(dept)}};
    r.deleted = deleted;
    return r;
  };
  notes.records = {note_record(1, T("A1"), T("olive"), R(1000), 8),
                   note_record(2, B, T("olive oil bottleA"), B, 9),
                   note_record(3, T("B2"), T("olive oil bottleB"), R(3044.48), 8),
                   note_record(4, B, T("Olive tree"), R(5000), 3),
                   note_record(5, T("A1"), T("apple"), B, 10),
                   note_record(6, T("C3"), B, R(3044.49), 8),
                   note_record(7, B, T("olive oil bottleA"), R(200), 12),
                   note_record(8, T("A1"), T("olive oil bottleB"), R(4000), 1),
                   note_record(9, T("B2"), T("olive"), R(1), 8, true)};
  s.forms.push_back(notes);

  FormDef assort;
  assort.name = "assort";
  assort.fields = {field("k", kNumber, 4, kIndexed | kUnique, scheme),
                   field("n", kNumber, 2, kIndexed, scheme),
                   decimal("f", scheme),
                   field("t", kText, 6, kIndexed, scheme),
                   field("c", kText, 8, kIndexed, scheme),
                   field("h", kText, 17, kIndexed, scheme),
                   field("p", kNumber, 4),
                   field("ch", kChoice, -1, kIndexed, scheme),
                   field("d", kDate, -1, kIndexed, scheme)};
  assort.fields[4].index_type = kFastText;
  assort.fields[5].index_type = kFastText;
  assort.fields[7].choices = {"red", "green", "blue"};
  assort.fields[8].numeric_type = 1;  // a long date: a 4-byte day number
  for (int i = 0; i < 90; ++i) {
    const int number = static_cast<int>(random() % 10) - 2;
    const auto real = random() % 8;
    const auto w = random() % 9;
    const auto code = random() % 6;
    const auto note = random() % 11;
    Record r;
    r.values = {{"k", I(i * 7 % 97)},
                {"n", number == 7 ? B : I(number)},
                {"f", real == 7 ? B : R(kReals[real])},
                {"t", w == 8 ? B : T(kWords[w])},
                {"c", code == 5 ? B : T(kCodes[code])},
                {"h", note == 10 ? B : T(kNotes[note])},
                {"p", I(static_cast<std::int64_t>(random() % 40))}};
    // Choice 9 of three and a day number beyond 31 December 9999 are
    // NULL as a blank is, but their keys sort after every value.
    const auto choice = random() % 6;
    r.values.push_back({"ch", choice == 5 ? Value::of_bytes({9}) : I(static_cast<std::int64_t>(choice % 4))});
    const auto day = random() % 6;
    r.values.push_back({"d", day == 5   ? Value::of_bytes({0xF0, 0xFF, 0xFF, 0x7F})
                             : day == 4 ? B
                                        : T(kDays[day])});
    r.deleted = i % 13 == 4;
    assort.records.push_back(r);
  }
  s.forms.push_back(assort);
  return s;
}

inline SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Databases for schemes 0 and 1 with data sources "Run" and "Run1"; "RunV"
// and "RunV1" the same, with the deleted records added to the indexes and
// removed again: vacant entries and removed duplicate numbers, as in a file
// in use.
class Databases : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<test_util::TempDir>("varnholt-run");
    std::string odbc;
    for (const std::string name : {"Run", "Run1", "RunV", "RunV1"}) {
      dbbuild::Schema s = schema(name.back() == '1' ? 1 : 0);
      if (name.size() > 3 && name[3] == 'V') s.index_records = dbbuild::Schema::IndexRecords::LiveAndDeleted;
      std::string error;
      const std::string db = (*root_ / name / "db").string(), de = (*root_ / name / "de").string();
      ASSERT_EQ(dbbuild::write_database(s, db, de, &error), dbbuild::kBuildOk) << error;
      odbc += test_util::data_source(name, db, "Run", de);
    }
    test_util::write_profiles(
        root_->path(),
        test_util::driver_section("/nonexistent/libVarnholt.so", "Suppress Error Messages = Yes\n"), odbc);
    test_util::use_profiles(root_->path());
    platform::message_sink_set_suppressed(true);
  }
  void TearDown() override { root_.reset(); }
  static std::filesystem::path data_file_directory(const char* source) { return *root_ / source / "db"; }

 private:
  static inline std::unique_ptr<test_util::TempDir> root_;
};

// What one execution gave: its answer, SQLSTATE, rows (columns as text
// joined by '|', "-" for NULL) and row count.
struct Outcome {
  int rc = 0;
  std::string sqlstate;
  std::vector<std::string> rows;
  std::int32_t row_count = 0;
};

// A connection to one of the data sources and a statement on it.
class Runner {
 public:
  explicit Runner(const char* source) {
    EXPECT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(hdbc_, sql(source), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
    stmt_ = static_cast<STMT*>(hstmt_);
  }
  ~Runner() {
    close();
    SQLFreeStmt(hstmt_, SQL_DROP);
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  STMT* stmt() { return stmt_; }

  // Prepares and opens the forms; false (with a failure recorded) when
  // either fails.
  bool prepare(const std::string& text) {
    close();
    stmt_->error = ErrorSlot{};
    if (SQLPrepare(hstmt_, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) {
      ADD_FAILURE() << text << ": " << stmt_->error.sqlstate << " " << stmt_->error.error_location;
      return false;
    }
    QM_set_statement(stmt_->engine_statement);
    for (TABLE* t = stmt_->tables; t != nullptr; t = t->next) {
      std::int32_t rc = QM_open_form(t->table_name, t->correlation_name);
      if (rc < 0) {
        ADD_FAILURE() << text << ": QM_open_form " << rc;
        return false;
      }
      opened_.push_back(t->correlation_name);
    }
    return true;
  }

  // Executes the prepared statement and fetches every row.
  Outcome run() {
    Outcome out;
    QM_set_statement(stmt_->engine_statement);
    stmt_->error = ErrorSlot{};
    stmt_->start_time = std::time(nullptr);
    out.rc = ODBC_SQL_execute(stmt_);
    out.row_count = stmt_->row_count;
    if (out.rc < 0) {
      out.sqlstate = stmt_->error.sqlstate;
      return out;
    }
    for (int guard = 0; guard < 100000; ++guard) {
      int f = ODBC_SQL_fetch_row(stmt_);
      if (f == 100) break;
      if (f != 0) {
        out.rc = f;
        out.sqlstate = stmt_->error.sqlstate;
        break;
      }
      out.rows.push_back(row());
    }
    return out;
  }

  Outcome run(const std::string& text) {
    if (!prepare(text)) return Outcome{-2, "prepare", {}, 0};
    return run();
  }

  // The current row's columns as text.
  std::string row() {
    std::string r;
    for (std::int32_t c = 1; c <= stmt_->column_count; ++c) {
      COL* col = nullptr;
      bool is_null = false;
      if (c > 1) r += '|';
      if (ODBC_SQL_column_value(stmt_, c, &col, &is_null) < 0) return r + "error " + stmt_->error.sqlstate;
      if (is_null) {
        r += '-';
        continue;
      }
      char text[64] = {};
      SQLLEN length = 0;
      stmt_->getdata_offset = 0;
      int rc = ODBC_SQL_convert_to_c(stmt_, col, SQL_C_CHAR, text, sizeof text, &length);
      if (rc < 0) return r + "error " + stmt_->error.sqlstate;
      if (length == SQL_NULL_DATA)
        r += '-';
      else
        r += text;
    }
    return r;
  }

  void close() {
    QM_set_statement(stmt_->engine_statement);
    for (const std::string& name : opened_) QM_close_form(name.c_str());
    opened_.clear();
  }

 private:
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
  STMT* stmt_ = nullptr;
  std::vector<std::string> opened_;
};

}  // namespace run_test
