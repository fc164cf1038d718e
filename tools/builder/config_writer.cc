// DataEase's configuration files in the DataEase directory: CONFIGUR.DAT and
// ZTERMDEF, and the language codes that name ZTERMDEF and the system form
// descriptions.
//
// CONFIGUR.DAT: the image of the configuration record (flag bytes 0):
//
//   field           offset (version 5)  offset (other versions)
//   language        308                 127
//   date standard   309                 128
//   base year       324                 143
//   form lock       328                 147
//   record lock     329                 148
//   network type    333                 152
// The file ends after the network type (334 or 153 bytes).
//
// ZTERMDEF.<ext>:
//
//   offset  size         contents
//   0       1            file type; 7 is the short layout
//   256     256          short layout: collating value of each byte value
//   536     6 x i32      long layout: record lock, highest lockable offset,
//                        definition, reorganisation, add-record and index
//                        lock segments
//   768     256          long layout: collating table
// Short files are 512 bytes, long ones 1,024; other bytes 0.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

// Per language number: its first code (ZTERMDEF, and the descriptions' first
// choice) and its second (the descriptions' fallback; the builder writes the
// first).
struct Language {
  const char* zterm;
  const char* description;
};

constexpr Language kLanguages[17] = {
    {"DAN", "DNT"}, {"DUT", "DUT"}, {"ENG", "ENG"}, {"FIN", "FIT"}, {"FRE", "FRT"}, {"GER", "GET"},
    {"ICE", "ICT"}, {"ITA", "ITT"}, {"JPN", "JPT"}, {"NOR", "NOT"}, {"POR", "PRT"}, {"RUS", "RUT"},
    {"SPA", "SPT"}, {"SWE", "SWT"}, {"HUN", "HNT"}, {"POL", "PLT"}, {"UKR", "UKT"}};

bool plain_language(std::uint8_t language) { return language == 3 || language == 0 || language > 17; }

}  // namespace

std::string zterm_extension(std::uint8_t language) {
  return plain_language(language) ? "DBZ" : kLanguages[language - 1].zterm;
}

std::string description_extension(std::uint8_t language) {
  return plain_language(language) ? "DBS" : kLanguages[language - 1].zterm;
}

std::string system_description_base(std::string_view form_name) {
  struct Entry {
    const char* form;
    const char* base;
  };
  static constexpr Entry kEntries[] = {{"Users", "userform."},
                                       {"Menus", "menuform."},
                                       {"Screen Styles", "scrstyle."},
                                       {"REPORT DIRECTORY", "repoform."},
                                       {"Printers", "printers."},
                                       {"Configuration", "configur."},
                                       {"Relationships", "relation."},
                                       {"Dictionary", "dictnary."},
                                       {"Custom Functions", "cdfsform."},
                                       {"Locations", "location."},
                                       {"Masks", "maskform."}};
  for (const Entry& e : kEntries) {
    if (equal_ignoring_case(form_name, e.form)) return e.base;
  }
  return {};
}

std::array<std::uint8_t, 256> default_sort_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 'A');
  t[0xE1] = 'S';
  static constexpr std::uint8_t kHigh[48] = {
      'U', 'U', 'E', 'A', 'A', 'A', 'C', 'C', 'E',  'E', 'E', 'I',  'I',  'I',  'A',  'C',    // 0x80
      'E', 'A', 'A', 'O', 'O', 'O', 'U', 'U', 'Y',  'O', 'U', 'B',  0x9C, 'B',  'L',  'L',    // 0x90
      'A', 'I', 'O', 'U', 'N', 'N', 'O', 'O', 0xA8, 'A', 'A', 0xAB, 'N',  0xAD, 0xAE, 0xAF};  // 0xA0
  for (std::size_t i = 0; i < 48; ++i) t[0x80 + i] = kHigh[i];
  return t;
}

std::vector<std::uint8_t> configur_dat(const Layout& layout) {
  const Schema& s = *layout.schema;
  const bool v5 = layout.version == 5;
  std::vector<std::uint8_t> b(v5 ? 334 : 153, 0);
  b[v5 ? 308 : 127] = s.language;
  b[v5 ? 309 : 128] = s.date_standard;
  b[v5 ? 324 : 143] = s.base_year;
  b[v5 ? 328 : 147] = s.form_lock;
  b[v5 ? 329 : 148] = s.record_lock;
  b[v5 ? 333 : 152] = s.network_type;
  return b;
}

std::vector<std::uint8_t> ztermdef_file(const Schema& schema) {
  const ZtermdefSettings& z = schema.ztermdef;
  const bool short_layout = z.file_type == 7;
  std::vector<std::uint8_t> b(short_layout ? 512 : 1024, 0);
  b[0] = z.file_type;
  if (!short_layout) {
    for (std::size_t i = 0; i < 6; ++i) put32(b, 536 + 4 * i, static_cast<std::uint32_t>(z.lock_segments[i]));
  }
  const std::array<std::uint8_t, 256> table = z.sort_table ? *z.sort_table : default_sort_table();
  const std::size_t at = short_layout ? 256 : 768;
  for (std::size_t i = 0; i < 256; ++i) b[at + i] = table[i];
  return b;
}

}  // namespace dbbuild
