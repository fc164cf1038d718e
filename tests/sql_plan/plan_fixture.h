// The database the planning tests prepare statements against, written with
// the database builder, and the data source that reaches it:
//
//   items  a (2-byte integer, indexed), b (4-byte integer, indexed),
//          c (text 10), d (date), x (text 10, indexed), price (4-byte
//          float, display 9 with 6 significant digits, indexed), req (text 5,
//          required), secret (virtual), formula (derived, not stored),
//          shared (text 5), guarded (text 5, view security 2)
//   ord    c, d (integers, d indexed), note (text 10)
//   cust   id (integer, unique index), name (text 20)
//   a      p, shared (texts)
//   b      q, shared, only_b (texts)
//   t      a, b (texts), x (integer), y (text)
//   notes  code (text 8), note (text 20): both with fast-text indexes;
//          colour (choice, indexed), day (long date, indexed)
//   phones number (numeric string of 9 digits, mask 000-00-0000)
//
// Users: ALICE/WONDER level 1, BOB/BUILDER level 4 (BOB may not view
// items.guarded). Data source "Plan", no stored user.
#pragma once

#include <filesystem>
#include <string>

#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"

namespace plan_test {

using test_util::kDriverName;

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0,
                               std::uint8_t numeric_type = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length, attributes);
  f.numeric_type = numeric_type;
  return f;
}

inline dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Shop";
  s.letter = 'B';
  s.date_standard = 2;
  s.base_year = 30;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}, {"BOB", "BUILDER", 4, "", "", 0, false}};

  FormDef items;
  items.name = "items";
  items.fields.push_back(field("a", kNumber, 2, kIndexed));
  items.fields.push_back(field("b", kNumber, 4, kIndexed));
  items.fields.push_back(field("c", kText, 10));
  items.fields.push_back(field("d", kDate, -1));
  items.fields.push_back(field("x", kText, 10, kIndexed));
  FieldDef price = field("price", kNumber, 4, kIndexed, 1);
  price.display_size = 9;
  price.significant_digits = 6;
  items.fields.push_back(price);
  items.fields.push_back(field("req", kText, 5, kRequired));
  FieldDef secret = field("secret", kText, 5, kVirtual);
  items.fields.push_back(secret);
  FieldDef formula = field("formula", kNumber, 4, kNotStored);
  formula.derivation = "a + 1";
  items.fields.push_back(formula);
  items.fields.push_back(field("shared", kText, 5));
  FieldDef guarded = field("guarded", kText, 5);
  guarded.view_security = 2;
  items.fields.push_back(guarded);
  s.forms.push_back(items);

  FormDef ord;
  ord.name = "ord";
  ord.fields = {field("c", kNumber, 4), field("d", kNumber, 4, kIndexed), field("note", kText, 10)};
  s.forms.push_back(ord);

  FormDef cust;
  cust.name = "cust";
  cust.fields = {field("id", kNumber, 4, kIndexed | kUnique), field("name", kText, 20)};
  s.forms.push_back(cust);

  FormDef a;
  a.name = "a";
  a.fields = {field("p", kText, 5), field("shared", kText, 5)};
  s.forms.push_back(a);

  FormDef b;
  b.name = "b";
  b.fields = {field("q", kText, 5), field("shared", kText, 5), field("only_b", kText, 5)};
  s.forms.push_back(b);

  FormDef t;
  t.name = "t";
  t.fields = {field("a", kText, 5), field("b", kText, 5), field("x", kNumber, 4), field("y", kText, 5)};
  s.forms.push_back(t);

  FormDef notes;
  notes.name = "notes";
  notes.fields = {field("code", kText, 8, kIndexed), field("note", kText, 20, kIndexed)};
  for (FieldDef& f : notes.fields) f.index_type = kFastText;
  FieldDef colour = field("colour", kChoice, -1, kIndexed);
  colour.choices = {"red", "green"};
  notes.fields.push_back(colour);
  notes.fields.push_back(field("day", kDate, -1, kIndexed, 1));
  s.forms.push_back(notes);

  FormDef phones;
  phones.name = "phones";
  FieldDef number = field("number", kNumericString, 9);
  number.mask = "000-00-0000";
  phones.fields = {number};
  s.forms.push_back(phones);
  return s;
}

// Writes the database under root/db, its DataEase files in root/de. Empty
// on success, else what went wrong.
inline std::string write_database(const std::filesystem::path& root) {
  std::string error;
  if (dbbuild::write_database(schema(), (root / "db").string(), (root / "de").string(), &error) !=
      dbbuild::kBuildOk)
    return error;
  return "";
}

// The driver's switches in the planning tests' odbcinst.ini.
inline constexpr const char* kSwitches = "Suppress Error Messages = Yes\n";

// The odbc.ini that holds data source "Plan".
inline std::string data_sources(const std::filesystem::path& root) {
  return test_util::data_source("Plan", (root / "db").string(), "Shop", (root / "de").string());
}

}  // namespace plan_test
