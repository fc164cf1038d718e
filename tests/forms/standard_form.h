// The standard test database: a dictionary of five forms and the definition
// of CUSTOMERS, whose values the tests check.
#pragma once

#include <cstring>
#include <vector>

#include "forms_fixture.h"

namespace forms_test {

// Record 1 CUSTOMERS (CUST.DAT, 60 bytes, counters 12 and 2), 2 a deleted
// form, 3 ORDERS, 4 the system form Users, 5 a second CUSTOMERS.
inline std::vector<FormSpec> standard_forms() {
  return {
      {.name = "CUSTOMERS", .data_file = "CUST.DAT", .record_length = 60, .existing = 12, .deleted = 2},
      {.name = "OLD", .data_file = "OLD.DBM", .deleted_record = true},
      {.name = "ORDERS", .data_file = "C:\\DATA\\ORD.DBM", .record_length = 60},
      {.name = "Users", .data_file = "USER.DBM", .record_length = 70, .type = 0x0001},
      {.name = "CUSTOMERS", .data_file = "CUST2.DBM", .record_length = 60},
  };
}

// strings: offset 0 empty; choice list at 1; custom mask at 30; form help
// at 37; field help at 51; range texts at 62 and 64; formula at 66.
inline Bytes standard_strings() {
  Bytes s{0, 3};
  for (const char* name : {"Active", "Closed", "On hold"}) {
    s.insert(s.end(), name, name + std::strlen(name) + 1);
  }
  s.resize(30, 0);
  auto add = [&s](std::size_t at, const char* text) {
    s.resize(at, 0);
    s.insert(s.end(), text, text + std::strlen(text) + 1);
  };
  add(30, "AA-000");
  add(37, "Customer form");
  add(51, "Field help");
  add(62, "1");
  add(64, "9");
  add(66, "CITY*2");
  return s;
}

inline Definition customers(std::uint8_t definition_version, std::uint8_t sql_version) {
  Definition d;
  d.definition_version = definition_version;
  d.sql_version = sql_version;
  d.properties = definition_version < 8 ? Bytes{3, 4, 0, 5, 2, 0, 0, 0, 9, 37, 0} : Bytes{3, 4, 0, 5, 2, 0};
  d.fields = {
      {.name = "CUSTOMER NAME",
       .type = 1,
       .display_size = 20,
       .data_length = 20,
       .attributes = 0x02,
       .position = 2},
      {.name = "CITY",
       .type = 1,
       .display_size = 15,
       .data_length = 15,
       .attributes = 0x02,
       .index_type = 0x10,
       .position = 22,
       .view_security = 3,
       .write_security = 2,
       .colour = 5,
       .help = 51},
      {.name = "JOINED",
       .type = 4,
       .display_size = 10,
       .numeric_type = 1,
       .format = 5,
       .data_length = 4,
       .attributes = 0x02,
       .position = 37},
      {.name = "PHONE", .type = 2, .display_size = 14, .format = 4, .data_length = 10, .position = 41},
      {.name = "STATUS", .type = 8, .display_size = 7, .format = 0, .data_length = 1, .position = 51},
      {.name = "TOTAL",
       .type = 3,
       .display_size = 8,
       .data_length = 4,
       .attributes = 0xF0,
       .position = 0,
       .derivation = 1},
      {.name = "CODE",
       .type = 2,
       .display_size = 6,
       .format = 127,
       .data_length = 6,
       .position = 52,
       .mask_offset = 30},
  };
  d.choices = {0, 0, 3, 7, 1, 0, 62, 0, 64, 0, 66, 0};
  d.strings = standard_strings();
  d.compound_section = true;
  d.compound_indexes = {compound_index("BY CITY NAME", 1, 0, {2, 1}, 1, 0x77),
                        compound_index("FAST", 2, 1, {1, 2, 5}, 0)};
  d.default_record = true;
  d.defaults = Bytes{0, 0, 'D', 'E', 'F', 'A', 'U', 'L', 'T', 0};
  return d;
}

}  // namespace forms_test
