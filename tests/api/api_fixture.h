// The database the statement-API tests read, written with the database
// builder, and its data source "Api":
//
//   kinds  id (2-byte integer, unique index), name (text 30, indexed), code
//          (numeric string 6), big (4-byte integer), ratio (double, display
//          10 with 7 significant digits), small (float, display 9 with 6),
//          day (date), at (time), colour (choice Red/Green/Blue), memo (long
//          text 40)
//
// Rows (kRows): three records, the third blank in every field but id and
// name, and a deleted one that no read returns. User ALICE/WONDER.
#pragma once

#include <filesystem>
#include <string>

#include "tools/builder/builder.h"
#include "util/odbc_profiles.h"

namespace api_test {

// The rows as the application reads them in text; "" is a blank (NULL).
struct Row {
  const char* id;
  const char* name;
  const char* code;
  const char* big;
  const char* ratio;
  const char* small;
  const char* day;
  const char* at;
  const char* colour;
  const char* memo;
};

inline constexpr Row kRows[] = {
    {"1", "Thirty characters of plain txt", "004711", "3000000", "2.5", "1.25", "1996-02-29", "08:30:00",
     "Red", "first memo"},
    {"2", "Åsa Öberg", "12", "-7", "-0.125", "3", "2001-12-31", "23:59:59", "Blue", "andra raden: ä"},
    {"3", "Banana", "", "", "", "", "", "", "", ""},
};

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0,
                               std::uint8_t numeric_type = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length, attributes);
  f.numeric_type = numeric_type;
  return f;
}

// The builder stores text as DataEase holds it, in the OEM code page: the
// few non-ASCII letters of kRows as their code page 850 bytes.
inline std::string oem(const char* utf8) {
  static const struct {
    const char* from;
    char to;
  } kLetters[] = {{"\xC3\x85", '\x8F'}, {"\xC3\x96", '\x99'}, {"\xC3\xA4", '\x84'}};
  std::string text = utf8;
  for (const auto& letter : kLetters)
    for (std::size_t at = text.find(letter.from); at != std::string::npos; at = text.find(letter.from))
      text.replace(at, 2, 1, letter.to);
  return text;
}

inline dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Api";
  s.letter = 'A';
  s.date_standard = 2;
  s.base_year = 30;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef kinds;
  kinds.name = "kinds";
  kinds.fields.push_back(field("id", kNumber, 2, kIndexed | kUnique));
  kinds.fields.push_back(field("name", kText, 30, kIndexed));
  kinds.fields.push_back(field("code", kNumericString, 6));
  kinds.fields.push_back(field("big", kNumber, 4));
  FieldDef ratio = field("ratio", kNumber, 8, 0, 2);
  ratio.display_size = 10;
  ratio.significant_digits = 7;
  kinds.fields.push_back(ratio);
  FieldDef small = field("small", kNumber, 4, 0, 1);
  small.display_size = 9;
  small.significant_digits = 6;
  kinds.fields.push_back(small);
  kinds.fields.push_back(field("day", kDate, -1));
  kinds.fields.push_back(field("at", kTime, -1));
  FieldDef colour = field("colour", kChoice, -1);
  colour.choices = {"Red", "Green", "Blue"};
  kinds.fields.push_back(colour);
  kinds.fields.push_back(field("memo", kLongText, 40));
  for (const Row& r : kRows) {
    Record record;
    auto put = [&](const char* name, const char* text) {
      if (*text != '\0') record.values.push_back({name, Value::of_text(oem(text))});
    };
    record.values.push_back({"id", Value::of_integer(std::stoi(r.id))});
    put("name", r.name);
    put("code", r.code);
    if (*r.big != '\0') record.values.push_back({"big", Value::of_integer(std::stoll(r.big))});
    if (*r.ratio != '\0') record.values.push_back({"ratio", Value::of_real(std::stod(r.ratio))});
    if (*r.small != '\0') record.values.push_back({"small", Value::of_real(std::stod(r.small))});
    put("day", r.day);
    put("at", r.at);
    put("colour", r.colour);
    put("memo", r.memo);
    kinds.records.push_back(record);
  }
  Record gone;
  gone.values = {{"id", Value::of_integer(9)}, {"name", Value::of_text("deleted")}};
  gone.deleted = true;
  kinds.records.push_back(gone);
  s.forms.push_back(kinds);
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

inline constexpr const char* kSwitches = "Suppress Error Messages = Yes\n";

inline std::string data_sources(const std::filesystem::path& root) {
  return test_util::data_source("Api", (root / "db").string(), "Api", (root / "de").string());
}

}  // namespace api_test
