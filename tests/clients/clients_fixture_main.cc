// clients-fixture ROOT DRIVER_LIBRARY: writes the database that the client
// programs read, and a private odbcinst.ini and odbc.ini for it, into ROOT.
//
// It holds the statement tests' form "kinds" (api/api_fixture.h, data
// source "Api", user ALICE/WONDER) and a form "Order.Lines":
//
//   line  2-byte integer, unique index
//   item  text 20, indexed
//   qty   2-byte integer
//
// with the rows (1, Bolts, 40) and (2, Nuts, 12). DataEase allows a full
// stop in a form name, which applications read as a qualifier separator;
// with the data source's default Replace pairs they see the form as
// "Order,Lines" and find it by that name.
//
// The clients that write get a database each (data sources "WriteIsql",
// "WritePyodbc", "WriteSqlalchemy", "UnicodePyodbc", "UnicodeIsql",
// directories write-isql, write-pyodbc, write-sqlalchemy, unicode-pyodbc
// and unicode-isql; and for the transaction tests "TxnIsql", "TxnPyodbc",
// "TxnPhp" and "TxnPerl", directories txn-isql, txn-pyodbc, txn-php and
// txn-perl), so that they change nothing another client reads: the form
// "stock" with
//
//   id    4-byte integer, unique index
//   name  text 20, required
//   qty   2-byte integer
//
// and the rows (1, Bolts, 40), (2, Nuts, 12), (3, Washers, 0); and the
// form "notes" with id (2-byte integer) and note (text 17, fast-text
// index): (1, olive oil bottleA), (2, blank), (3, Olive tree), (4, apple),
// (5, blank), (6, olive oil bottleB), (7, olive oil bottleA). The two
// bottles hash alike: the hash does not sample a 17th character.
//
// pyodbc writes dates into a database of its own (data source
// "DatesPyodbc", directory dates-pyodbc; MMDDYY, base year 30, so a
// six-digit date holds 1931-01-01 to 2030-12-31): the form "events" with
//
//   id         2-byte integer, unique index
//   sixdigit   six-digit date, indexed
//   daynumber  long date (a day number), indexed
//
// and the rows (1, 1999-12-31, 1777-01-01), (2, 2001-02-03, 2000-02-29).
//
// The ordering tests read a database of their own (data source "Ordering",
// directory ordering), the form "people":
//
//   k      4-byte integer, unique index
//   name   text 10, indexed
//   code   text 6
//   copy   text 10
//   age    2-byte integer
//   score  4-byte float
//
// with the rows (1, Delgado, DEL, delgado, 0, -5.5), (2, \x8Fkerlund, AKE,
// Akerlund, 5, blank), (3, Bergmann, bergm, BERG, blank, 5.5), (4, a_b, A_B,
// a_b, 0, 0), (5, Admin, ADMIN, admin, 7, blank), (6, ADMIN, z, ADMINX, 0,
// -0.25); \x8F is the OEM byte of Å.
#include <cstdio>

#include "api/api_fixture.h"

namespace {

dbbuild::FormDef order_lines() {
  using namespace dbbuild;
  FormDef form;
  form.name = "Order.Lines";
  form.fields.push_back(field_def("line", kNumber, 2, kIndexed | kUnique));
  form.fields.push_back(field_def("item", kText, 20, kIndexed));
  form.fields.push_back(field_def("qty", kNumber, 2));
  const struct {
    int line;
    const char* item;
    int qty;
  } kLines[] = {{1, "Bolts", 40}, {2, "Nuts", 12}};
  for (const auto& line : kLines) {
    Record record;
    record.values = {{"line", Value::of_integer(line.line)},
                     {"item", Value::of_text(line.item)},
                     {"qty", Value::of_integer(line.qty)}};
    form.records.push_back(record);
  }
  return form;
}

dbbuild::Schema stock_schema() {
  using namespace dbbuild;
  Schema schema;
  schema.database_name = "Stock";
  schema.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef form;
  form.name = "stock";
  form.fields.push_back(field_def("id", kNumber, 4, kIndexed | kUnique));
  form.fields.push_back(field_def("name", kText, 20, kRequired));
  form.fields.push_back(field_def("qty", kNumber, 2));
  const struct {
    int id;
    const char* name;
    int qty;
  } kStock[] = {{1, "Bolts", 40}, {2, "Nuts", 12}, {3, "Washers", 0}};
  for (const auto& s : kStock) {
    Record record;
    record.values = {
        {"id", Value::of_integer(s.id)}, {"name", Value::of_text(s.name)}, {"qty", Value::of_integer(s.qty)}};
    form.records.push_back(record);
  }
  schema.forms.push_back(form);

  FormDef notes;
  notes.name = "notes";
  notes.fields.push_back(field_def("id", kNumber, 2));
  notes.fields.push_back(field_def("note", kText, 17, kIndexed));
  notes.fields.back().index_type = kFastText;
  const char* const kNotes[] = {"olive oil bottleA", "", "Olive tree", "apple", "", "olive oil bottleB",
                                "olive oil bottleA"};
  for (int id = 1; id <= 7; ++id) {
    const std::string note = kNotes[id - 1];
    Record record;
    record.values = {{"id", Value::of_integer(id)},
                     {"note", note.empty() ? Value::blank() : Value::of_text(note)}};
    notes.records.push_back(record);
  }
  schema.forms.push_back(notes);
  return schema;
}

dbbuild::Schema people_schema() {
  using namespace dbbuild;
  Schema schema;
  schema.database_name = "Names";
  schema.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef form;
  form.name = "people";
  form.fields.push_back(field_def("k", kNumber, 4, kIndexed | kUnique));
  form.fields.push_back(field_def("name", kText, 10, kIndexed));
  form.fields.push_back(field_def("code", kText, 6));
  form.fields.push_back(field_def("copy", kText, 10));
  form.fields.push_back(field_def("age", kNumber, 2));
  FieldDef score = field_def("score", kNumber, 4);
  score.numeric_type = 1;
  score.display_size = 8;
  score.significant_digits = 2;
  form.fields.push_back(score);
  const struct {
    int k;
    const char* name;
    const char* code;
    const char* copy;
    int age;       // -1 blank
    double score;  // 99 blank
  } kPeople[] = {{1, "Delgado", "DEL", "delgado", 0, -5.5}, {2, "\x8Fkerlund", "AKE", "Akerlund", 5, 99},
                 {3, "Bergmann", "bergm", "BERG", -1, 5.5}, {4, "a_b", "A_B", "a_b", 0, 0},
                 {5, "Admin", "ADMIN", "admin", 7, 99},     {6, "ADMIN", "z", "ADMINX", 0, -0.25}};
  for (const auto& p : kPeople) {
    Record record;
    record.values = {{"k", Value::of_integer(p.k)},
                     {"name", Value::of_text(p.name)},
                     {"code", Value::of_text(p.code)},
                     {"copy", Value::of_text(p.copy)},
                     {"age", p.age < 0 ? Value::blank() : Value::of_integer(p.age)},
                     {"score", p.score == 99 ? Value::blank() : Value::of_real(p.score)}};
    form.records.push_back(record);
  }
  schema.forms.push_back(form);
  return schema;
}

dbbuild::Schema dates_schema() {
  using namespace dbbuild;
  Schema schema;
  schema.database_name = "Dates";
  schema.date_standard = 1;
  schema.base_year = 30;
  schema.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef form;
  form.name = "events";
  form.fields.push_back(field_def("id", kNumber, 2, kIndexed | kUnique));
  form.fields.push_back(field_def("sixdigit", kDate, -1, kIndexed));
  FieldDef long_date = field_def("daynumber", kDate, -1, kIndexed);
  long_date.numeric_type = 1;
  form.fields.push_back(long_date);
  const struct {
    int id;
    const char* short_date;
    const char* long_date;
  } kEvents[] = {{1, "1999-12-31", "1777-01-01"}, {2, "2001-02-03", "2000-02-29"}};
  for (const auto& e : kEvents) {
    Record record;
    record.values = {{"id", Value::of_integer(e.id)},
                     {"sixdigit", Value::of_text(e.short_date)},
                     {"daynumber", Value::of_text(e.long_date)}};
    form.records.push_back(record);
  }
  schema.forms.push_back(form);
  return schema;
}

const char* const kWriters[][2] = {{"WriteIsql", "write-isql"},
                                   {"WritePyodbc", "write-pyodbc"},
                                   {"WriteSqlalchemy", "write-sqlalchemy"},
                                   {"UnicodePyodbc", "unicode-pyodbc"},
                                   {"UnicodeIsql", "unicode-isql"},
                                   {"TxnIsql", "txn-isql"},
                                   {"TxnPyodbc", "txn-pyodbc"},
                                   {"TxnPhp", "txn-php"},
                                   {"TxnPerl", "txn-perl"},
                                   {"WriteBase", "write-base"}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROOT DRIVER_LIBRARY\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  std::error_code error;
  std::filesystem::remove_all(root, error);
  std::filesystem::create_directories(root, error);
  dbbuild::Schema schema = api_test::schema();
  schema.forms.push_back(order_lines());
  std::string failure;
  if (dbbuild::write_database(schema, (root / "db").string(), (root / "de").string(), &failure) !=
      dbbuild::kBuildOk) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
    return 1;
  }
  std::string data_sources = api_test::data_sources(root);
  for (const auto& writer : kWriters) {
    const std::filesystem::path directory = root / writer[1];
    if (dbbuild::write_database(stock_schema(), (directory / "db").string(), (directory / "de").string(),
                                &failure) != dbbuild::kBuildOk) {
      std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
      return 1;
    }
    data_sources +=
        test_util::data_source(writer[0], (directory / "db").string(), "Stock", (directory / "de").string());
  }
  const std::filesystem::path dates = root / "dates-pyodbc";
  if (dbbuild::write_database(dates_schema(), (dates / "db").string(), (dates / "de").string(), &failure) !=
      dbbuild::kBuildOk) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
    return 1;
  }
  data_sources +=
      test_util::data_source("DatesPyodbc", (dates / "db").string(), "Dates", (dates / "de").string());
  const std::filesystem::path ordering = root / "ordering";
  if (dbbuild::write_database(people_schema(), (ordering / "db").string(), (ordering / "de").string(),
                              &failure) != dbbuild::kBuildOk) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
    return 1;
  }
  data_sources +=
      test_util::data_source("Ordering", (ordering / "db").string(), "Names", (ordering / "de").string());
  test_util::write_profiles(root, test_util::driver_section(argv[2], api_test::kSwitches), data_sources);
  return 0;
}
