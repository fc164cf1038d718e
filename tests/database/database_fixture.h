// Hand-written DataEase files for the database tests: dictionaries of the
// three versions, CONFIGUR.DAT and ZTERMDEF, written byte by byte at the
// offsets each file's layout gives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "engine/engine_fixture.h"
#include "platform/clock.h"

namespace database_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_text(Bytes& bytes, std::size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}
inline void put16(Bytes& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Record 0 of a dictionary of `version` (8, 5, or anything else for the
// oldest layout) holding the database name `name`, key part `key`.
//
//   version  record  name field  database name  key  rec length  data file  type
//   8         177        3          4..23        24      59         69       173
//   5          74        3          3..23        24      28         40        70
//   other      55        2          3..22        23      27         37        53
inline Bytes dictionary_record0(std::uint8_t version, const std::string& name,
                                std::uint32_t key = 0x04030201) {
  const bool v8 = version == 8, v5 = version == 5;
  Bytes r(v8 ? 177 : v5 ? 74 : 55, 0);
  r[2] = version;
  if (v8) r[3] = '#';  // the first byte of the name field is not part of the name
  put_text(r, v8 ? 4 : 3, name);
  put32(r, v8 || v5 ? 24 : 23, key);
  put16(r, v8 ? 59 : v5 ? 28 : 27, static_cast<std::uint16_t>(r.size()));
  put_text(r, v8 ? 69 : v5 ? 40 : 37, "RDRRAAAA.DBM");
  put16(r, v8 ? 173 : v5 ? 70 : 53, 0x0008);
  return r;
}

// A form record of the same layouts.
inline Bytes dictionary_form_record(std::uint8_t version, const std::string& form_name,
                                    std::uint16_t record_length, const std::string& data_file,
                                    std::uint16_t type, std::uint32_t key = 0x0D0C0B0A) {
  const bool v8 = version == 8, v5 = version == 5;
  Bytes r(v8 ? 177 : v5 ? 74 : 55, 0);
  put_text(r, v8 || v5 ? 3 : 2, form_name);
  put32(r, v8 || v5 ? 24 : 23, key);
  put16(r, v8 ? 59 : v5 ? 28 : 27, record_length);
  put_text(r, v8 ? 69 : v5 ? 40 : 37, data_file);
  put16(r, v8 ? 173 : v5 ? 70 : 53, type);
  return r;
}

// CONFIGUR.DAT with the language and network type numbers at the offsets of
// `version` (version 5: 308 and 333; others: 127 and 152).
inline Bytes configur_dat(std::uint8_t version, std::uint8_t language, std::uint8_t network) {
  Bytes b(400, 0);
  b[version == 5 ? 308 : 127] = language;
  b[version == 5 ? 333 : 152] = network;
  return b;
}

// ZTERMDEF: type byte, six lock segments at 536 (not for type 7), and a sort
// table at 768 (type 7: 256) in which every byte maps to `fill`.
inline Bytes ztermdef(std::uint8_t type, std::uint8_t fill, const std::int32_t (&segments)[6] = {}) {
  const bool short_layout = type == 7;
  Bytes b(short_layout ? 512 : 1024, 0);
  b[0] = type;
  if (!short_layout) {
    for (int i = 0; i < 6; ++i)
      put32(b, 536 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(segments[i]));
  }
  std::memset(b.data() + (short_layout ? 256 : 768), fill, 256);
  return b;
}

// A system form description (form definition file layout, untagged, not
// protected) without fields: header (definition version 3), properties with
// every level 0 (read as view 7, modify, enter and delete 4), empty fields,
// choices, field names and choice names records, two empty skipped records
// and, unless the dictionary is of version 5 (whose compound section may be
// absent at the end of the file), an empty default record.
inline Bytes system_description(std::uint8_t dictionary_version) {
  Bytes b;
  auto record = [&b](std::uint16_t length, std::uint8_t first = 0) {
    b.push_back(static_cast<std::uint8_t>(length));
    b.push_back(static_cast<std::uint8_t>(length >> 8));
    for (std::uint16_t i = 0; i < length; ++i) b.push_back(i == 0 ? first : 0);
  };
  record(23, 3);                           // header: definition version 3 (properties of 11 bytes)
  record(11);                              // properties
  record(0);                               // fields
  record(0);                               // choices
  record(1);                               // field names: count 0
  record(1);                               // choice names
  record(0);                               // skipped
  record(0);                               // skipped
  if (dictionary_version != 5) record(0);  // default record: none
  return b;
}

// A data record of `length` bytes (not deleted, not scrambled).
inline Bytes data_record(std::size_t length) {
  Bytes r(length, 0);
  r[0] = 0x0C;
  return r;
}

// A clock that moves only when the code under test sleeps: a retried open
// of a missing file gives up without real waiting.
inline std::atomic<std::uint64_t> g_now{1'000'000};
inline std::uint64_t fake_tick() { return g_now; }
inline void fake_sleep(unsigned milliseconds) { g_now += milliseconds; }

// Engine test with a database directory `db_` and a DataEase program
// directory `de_` of its own, on the fake clock.
class DatabaseTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    platform::clock_set_for_testing(fake_tick, fake_sleep);
    db_ = directory_ / "db";
    de_ = directory_ / "dease";
    std::filesystem::create_directories(db_);
    std::filesystem::create_directories(de_);
    const char* depath = getenv("DEPATH");
    if (depath != nullptr) saved_depath_ = depath, had_depath_ = true;
    unsetenv("DEPATH");
  }
  void TearDown() override {
    if (had_depath_) {
      setenv("DEPATH", saved_depath_.c_str(), 1);
    } else {
      unsetenv("DEPATH");
    }
    platform::clock_set_for_testing(nullptr, nullptr);
    EngineTest::TearDown();
  }

  // Values the default configuration record carries, at the offsets of its
  // version (version 8 at those of the older versions: none are taken).
  static constexpr std::uint8_t kConfigLanguage = 6;
  static constexpr std::uint8_t kDateStandard = 2;
  static constexpr std::uint8_t kBaseYear = 19;
  static constexpr std::uint8_t kFormLock = 1;
  static constexpr std::uint8_t kRecordLock = 2;
  static constexpr std::uint16_t kConfigurationLength = 400;
  static constexpr std::uint16_t kUsersLength = 80;

  static Bytes configuration_record(std::uint8_t version) {
    Bytes r = data_record(kConfigurationLength);
    const bool v5 = version == 5;
    r[v5 ? 308 : 127] = kConfigLanguage;
    r[v5 ? 309 : 128] = kDateStandard;
    r[v5 ? 324 : 143] = kBaseYear;
    r[v5 ? 328 : 147] = kFormLock;
    r[v5 ? 329 : 148] = kRecordLock;
    return r;
  }

  // A database of `version` named `name` in db_ with letter `letter`: its
  // dictionary (record 0, "Configuration", "Users"), the data files
  // CONF?AAA.DBM (one configuration record unless `configuration` is false)
  // and an empty USER?AAA.DBM; and in de_ CONFIGUR.DAT and the two system
  // descriptions under the extensions of every language.
  void make_database(std::uint8_t version, const std::string& name, char letter = 'A',
                     std::uint8_t language = 3, std::uint8_t network = 0, bool configuration = true) {
    version_ = version;
    letter_ = letter;
    Bytes dictionary = dictionary_record0(version, name);
    Bytes conf = dictionary_form_record(version, "Configuration", configuration_length_,
                                        with_letter("CONF?AAA.DBM"), 0x0001);
    Bytes users = dictionary_form_record(version, "Users", kUsersLength, with_letter("USER?AAA.DBM"), 0x0001);
    dictionary.insert(dictionary.end(), conf.begin(), conf.end());
    dictionary.insert(dictionary.end(), users.begin(), users.end());
    write_bytes(db_ / with_letter("RDRR?AAA.DBM"), dictionary);
    Bytes record = configuration_record(version);
    record.resize(configuration_length_);
    write_bytes(db_ / with_letter("CONF?AAA.DBM"), configuration ? record : Bytes{});
    write_bytes(db_ / with_letter("USER?AAA.DBM"), {});
    write_bytes(de_ / "CONFIGUR.DAT", configur_dat(version, language, network));
    static const char* const kExtensions[] = {"DBS", "TDS", "DAN", "DNT", "DUT", "ENG", "FIN", "FIT", "FRE",
                                              "FRT", "GER", "GET", "ICE", "ICT", "ITA", "ITT", "JPN", "JPT",
                                              "NOR", "NOT", "POR", "PRT", "RUS", "RUT", "SPA", "SPT", "SWE",
                                              "SWT", "HUN", "HNT", "POL", "PLT", "UKR", "UKT"};
    for (const char* extension : kExtensions) {
      write_bytes(de_ / (std::string("configur.") + extension), system_description(version));
      write_bytes(de_ / (std::string("userform.") + extension), system_description(version));
    }
  }

  // Appends a Users record (offsets: name 3, password 18, level 26, screen
  // style 27, start-up menu 42, help level 62).
  void add_user(const std::string& name, const std::string& password, std::uint8_t level,
                const std::string& style = "", const std::string& menu = "", std::uint8_t help = 0,
                bool deleted = false) {
    Bytes r = data_record(kUsersLength);
    if (deleted) r[0] |= 0x01;
    put_text(r, 3, name.substr(0, 15));
    put_text(r, 18, password.substr(0, 8));
    r[26] = level;
    put_text(r, 27, style.substr(0, 15));
    put_text(r, 42, menu.substr(0, 20));
    r[62] = help;
    std::ofstream out(db_ / with_letter("USER?AAA.DBM"), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  }

  std::string with_letter(std::string pattern) const {
    pattern[4] = letter_;
    return pattern;
  }

  // Opens a session with the DataEase directory de_ and opens db_ with
  // `letter`; returns the result.
  std::int32_t open_database(char letter = 'A') {
    open_session();
    std::int32_t set = QM_set_DataEase_directory(de_.c_str());
    EXPECT_EQ(set, 0);
    return QM_open_database(db_.c_str(), letter);
  }

  std::filesystem::path db_;
  std::filesystem::path de_;
  std::uint16_t configuration_length_ = kConfigurationLength;  // record length of "Configuration"
  std::uint8_t version_ = 8;
  char letter_ = 'A';
  std::string saved_depath_;
  bool had_depath_ = false;
};

}  // namespace database_test
