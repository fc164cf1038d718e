// The database the execution fuzzer and the damaged-file tests run SELECTs
// over, written with the database builder:
//
//   f  id (integer, unique index), n (2-byte integer, indexed), t (text 12,
//      indexed), d (date), x (4-byte float), tm (time), ch (choice of red,
//      green, blue): 40 generated records with blanks and repeated keys,
//      every seventh one deleted
//   g  k (integer, indexed), s (text 8): 20 records, some of whose k refer
//      to no f.id
//
// Users: ALICE/WONDER level 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/builder/builder.h"

namespace exec_fuzz {

inline dbbuild::FieldDef field(const char* name, std::uint8_t type, int length, std::uint8_t attributes = 0,
                               std::uint8_t scheme = 0) {
  dbbuild::FieldDef f = dbbuild::field_def(name, type, length, attributes);
  f.index_scheme = scheme;
  return f;
}

inline const char* const kWords[] = {"apple", "Apricot", "banana", "b", "cherry", "a%b", "date_", "zz", ""};

// A small generator of its own, so that the records are the same on every
// platform and library.
inline std::uint32_t next_number(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7fff;
}

inline dbbuild::Schema schema(std::uint8_t scheme) {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Fuzz";
  s.letter = 'F';
  s.date_standard = 2;
  s.base_year = 30;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};

  FormDef f;
  f.name = "f";
  FieldDef x = field("x", kNumber, 4);
  x.numeric_type = 1;
  x.display_size = 9;
  x.significant_digits = 6;
  FieldDef ch = field("ch", kChoice, -1);
  ch.choices = {"red", "green", "blue"};
  f.fields = {field("id", kNumber, 4, kIndexed | kUnique, scheme),
              field("n", kNumber, 2, kIndexed, scheme),
              field("t", kText, 12, kIndexed, scheme),
              field("d", kDate, -1),
              x,
              field("tm", kTime, -1),
              ch};
  std::uint32_t state = 7;
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t r = next_number(state);
    Record rec;
    rec.deleted = i % 7 == 3;
    rec.values.push_back({"id", Value::of_integer(i * 5 % 41)});
    if (r % 9 != 0) rec.values.push_back({"n", Value::of_integer(static_cast<std::int64_t>(r % 13) - 4)});
    if (r % 10 != 1) rec.values.push_back({"t", Value::of_text(kWords[r % 9])});
    if (r % 8 != 2) {
      char day[16];
      std::snprintf(day, sizeof day, "%04u-%02u-%02u", 1990 + r % 40, 1 + r % 12, 1 + r % 28);
      rec.values.push_back({"d", Value::of_text(day)});
    }
    if (r % 6 != 3) rec.values.push_back({"x", Value::of_real(static_cast<double>(r % 2000) / 8.0 - 50.0)});
    if (r % 5 != 4) {
      char time[16];
      std::snprintf(time, sizeof time, "%02u:%02u:%02u", r % 24, r % 60, (r / 7) % 60);
      rec.values.push_back({"tm", Value::of_text(time)});
    }
    rec.values.push_back({"ch", Value::of_integer(static_cast<std::int64_t>(r % 4))});
    f.records.push_back(rec);
  }
  s.forms.push_back(f);

  FormDef g;
  g.name = "g";
  g.fields = {field("k", kNumber, 4, kIndexed, scheme), field("s", kText, 8)};
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t r = next_number(state);
    Record rec;
    rec.values = {{"k", Value::of_integer(static_cast<std::int64_t>(r % 50))},
                  {"s", Value::of_text(kWords[i % 9])}};
    g.records.push_back(rec);
  }
  s.forms.push_back(g);
  return s;
}

}  // namespace exec_fuzz
