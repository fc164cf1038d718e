/*
 * Translates posted states on reading: a linear search of a constant table finds the new name, and
 * the slot keeps the state it was posted with. The message builder takes its state from the same
 * function that answers the SQLSTATE, so the two cannot disagree.
 */
#include "frontend/odbc3_states.h"

#include <cstring>

#include "frontend/diagnostics.h"

namespace frontend {
namespace {

// Six bytes hold five characters and the terminator that strcmp needs.
struct StatePair {
  char odbc2[6];
  char odbc3[6];
};

// The states whose names ODBC 3 changed, as ODBC 3's table of SQLSTATE
// mappings lists them.
constexpr StatePair kStates[] = {
    {"01S03", "01001"}, {"01S04", "01001"}, {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"},
    {"S0001", "42S01"}, {"S0002", "42S02"}, {"S0011", "42S11"}, {"S0012", "42S12"}, {"S0021", "42S21"},
    {"S0022", "42S22"}, {"S0023", "42S23"}, {"S1000", "HY000"}, {"S1001", "HY001"}, {"S1002", "07009"},
    {"S1003", "HY003"}, {"S1004", "HY004"}, {"S1008", "HY008"}, {"S1009", "HY009"}, {"S1010", "HY010"},
    {"S1011", "HY011"}, {"S1012", "HY012"}, {"S1015", "HY015"}, {"S1090", "HY090"}, {"S1091", "HY091"},
    {"S1092", "HY092"}, {"S1093", "07009"}, {"S1094", "HY094"}, {"S1096", "HY096"}, {"S1097", "HY097"},
    {"S1098", "HY098"}, {"S1099", "HY099"}, {"S1100", "HY100"}, {"S1101", "HY101"}, {"S1103", "HY103"},
    {"S1104", "HY104"}, {"S1105", "HY105"}, {"S1106", "HY106"}, {"S1107", "HY107"}, {"S1108", "HY108"},
    {"S1109", "HY109"}, {"S1110", "HY110"}, {"S1111", "HY111"}, {"S1C00", "HYC00"}, {"S1T00", "HYT00"},
};

}  // namespace

const char* odbc3_state(const char* state) noexcept {
  // Only the old names are searched, so S1093 gives 07009, while HY000 matches nothing and comes
  // back unchanged.
  for (const StatePair& pair : kStates)
    if (std::strcmp(pair.odbc2, state) == 0) return pair.odbc3;
  return state;
}

// Without a translation the result points into `slot`, and is valid only while the slot lives and
// keeps its state.
const char* reported_state(const ErrorSlot& slot, bool version3) noexcept {
  return version3 ? odbc3_state(slot.sqlstate) : slot.sqlstate;
}

std::string reported_message(const ErrorSlot& slot, bool version3) {
  // strnlen stops at the array's end, so an object name that fills it needs no terminator.
  return SQLKestruneErrorAs(slot.sqlstate, reported_state(slot, version3), slot.native_error,
                            slot.error_location,
                            std::string_view(slot.object, strnlen(slot.object, sizeof slot.object)));
}

}  // namespace frontend
