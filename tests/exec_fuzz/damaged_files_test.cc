// SELECTs over a builder-made database whose data or index file has been
// damaged after it was written: cut short, bytes flipped, index pointers and
// counts out of range. Whatever the damage, every call answers: execution
// and fetch give rows or end with S1000 carrying the engine's (negative)
// code, a statement never reads without end, a failed execution keeps no
// temporary file and none stays open once the statement is freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "exec_fuzz/fuzz_database.h"
#include "odbc/odbc.h"
#include "platform/message_sink.h"
#include "platform/temp_file.h"
#include "util/odbc_profiles.h"
#include "util/temp_dir.h"

namespace {

namespace fs = std::filesystem;

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// One data source, "Hurt", whose database directory each case writes again.
class Profiles : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = new test_util::TempDir("varnholt-damaged-exec");
    ASSERT_TRUE(root_->made());
    test_util::write_profiles(
        root_->path(),
        test_util::driver_section("/nonexistent/libVarnholt.so", "Suppress Error Messages = Yes\n"),
        test_util::data_source("Hurt", db().string(), "Fuzz", de().string()));
    test_util::use_profiles(root_->path());
    platform::message_sink_set_suppressed(true);
  }
  void TearDown() override { delete root_; }
  static fs::path db() { return root_->path() / "db"; }
  static fs::path de() { return root_->path() / "de"; }

 private:
  static inline test_util::TempDir* root_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new Profiles);

// Writes the database again for index scheme `scheme`; the files of forms
// f and g (data and index files), not the dictionary's or the definitions'.
std::vector<fs::path> rebuild(std::uint8_t scheme) {
  fs::remove_all(Profiles::db());
  fs::remove_all(Profiles::de());
  std::string error;
  EXPECT_EQ(dbbuild::write_database(exec_fuzz::schema(scheme), Profiles::db().string(),
                                    Profiles::de().string(), &error),
            dbbuild::kBuildOk)
      << error;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(Profiles::db())) {
    const std::string name = e.path().filename().string();
    const std::string extension = e.path().extension().string();
    // Forms f and g only ("FXXX", "GXXX" and the database's letter): the
    // dictionary, the Users and the Configuration forms are read at
    // sign-on, and damage there ends the connection.
    if (name.rfind("FXXX", 0) != 0 && name.rfind("GXXX", 0) != 0) continue;
    if (extension == ".DBM" || (extension.size() == 4 && (extension[1] == 'I' || extension[1] == 'M')))
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  for (std::size_t i = 0; i < 2 && at + i < b.size(); ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A way of damaging a file; false when it does not apply to this file.
struct Damage {
  const char* name;
  std::function<bool(Bytes&, bool is_index)> apply;
};

// Index files are 512-byte blocks: block 0 the control record (key length
// at 8, entries per table at 10, root block at 18), then tables of a count
// at 2, a right pointer at 4 and entries of a left pointer, a record number
// and a kind from offset 8.
const Damage kDamages[] = {
    {"cut to nothing",
     [](Bytes& b, bool) {
       b.clear();
       return true;
     }},
    {"cut to three bytes",
     [](Bytes& b, bool) {
       b.resize(std::min<std::size_t>(b.size(), 3));
       return true;
     }},
    {"cut in half",
     [](Bytes& b, bool) {
       b.resize(b.size() / 2);
       return true;
     }},
    {"last byte cut",
     [](Bytes& b, bool) {
       if (b.empty()) return false;
       b.pop_back();
       return true;
     }},
    {"every 37th byte flipped",
     [](Bytes& b, bool) {
       for (std::size_t i = 5; i < b.size(); i += 37) b[i] ^= 0xFF;
       return !b.empty();
     }},
    {"first half flipped",
     [](Bytes& b, bool) {
       for (std::size_t i = 0; i < b.size() / 2; ++i) b[i] ^= 0x5A;
       return !b.empty();
     }},
    {"all bytes 0xFF",
     [](Bytes& b, bool) {
       std::fill(b.begin(), b.end(), 0xFF);
       return !b.empty();
     }},
    {"root past the end",
     [](Bytes& b, bool index) {
       put32(b, 18, 0x7FFFFFFF);
       return index;
     }},
    {"root at the control record",
     [](Bytes& b, bool index) {
       put32(b, 18, 0);
       return index;
     }},
    {"root negative",
     [](Bytes& b, bool index) {
       put32(b, 18, 0xFFFFFFF0u);
       return index;
     }},
    {"key length huge",
     [](Bytes& b, bool index) {
       put16(b, 8, 0xFFFF);
       return index;
     }},
    {"no entries per table",
     [](Bytes& b, bool index) {
       put16(b, 10, 0);
       return index;
     }},
    {"entries per table huge",
     [](Bytes& b, bool index) {
       put16(b, 10, 0x7FFF);
       return index;
     }},
    {"entry count huge",
     [](Bytes& b, bool index) {
       put16(b, 512 + 2, 0x7FFF);
       return index && b.size() > 520;
     }},
    {"entry count negative",
     [](Bytes& b, bool index) {
       put16(b, 512 + 2, 0x8000);
       return index && b.size() > 520;
     }},
    {"right pointer to itself",
     [](Bytes& b, bool index) {
       put32(b, 512 + 4, 1);
       return index && b.size() > 520;
     }},
    {"right pointer past the end",
     [](Bytes& b, bool index) {
       put32(b, 512 + 4, 0x00FFFFFF);
       return index && b.size() > 520;
     }},
    {"left pointers to itself",
     [](Bytes& b, bool index) {
       if (!index || b.size() < 1024) return false;
       for (std::size_t at = 512 + 8; at + 4 <= 1024; at += 13) put32(b, at, 1);
       return true;
     }},
    {"record number out of range",
     [](Bytes& b, bool index) {
       put32(b, 512 + 12, 0x7FFFFFF0);
       return index && b.size() > 520;
     }},
    {"record number negative",
     [](Bytes& b, bool index) {
       put32(b, 512 + 12, 0xFFFFFFFEu);
       return index && b.size() > 520;
     }},
    {"entry a duplicates head to nowhere",
     [](Bytes& b, bool index) {
       if (!index || b.size() < 530) return false;
       put32(b, 512 + 12, 0x00FFFFFF);
       b[512 + 16] = 7;
       return true;
     }},
    {"entry a duplicates head to the control record",
     [](Bytes& b, bool index) {
       if (!index || b.size() < 530) return false;
       put32(b, 512 + 12, 0);
       b[512 + 16] = 1;
       return true;
     }},
};

// Linear, index ('=', range, LIKE, union), ORDER BY, DISTINCT, join,
// aggregate; with a memory bound of one byte the results and sorts go to
// temporary files.
const char* const kSelects[] = {
    "SELECT * FROM f",
    "SELECT id, t FROM f WHERE id BETWEEN 3 AND 30",
    "SELECT id FROM f WHERE n = 2",
    "SELECT t FROM f WHERE t LIKE 'a%'",
    "SELECT id FROM f WHERE id = 5 OR t = 'cherry'",
    "SELECT t, id FROM f ORDER BY t DESC, id",
    "SELECT DISTINCT ch FROM f",
    "SELECT f.id, g.s FROM g, f WHERE g.k = f.id ORDER BY g.s",
    "SELECT COUNT(*), SUM(x), AVG(n), MIN(t), MAX(d) FROM f WHERE n > 0",
    "SELECT COUNT(*) FROM f, g WHERE f.id = g.k",
};

// The SQLSTATE and native error of the statement's first diagnostic.
std::pair<std::string, SQLINTEGER> diagnostic(SQLHSTMT stmt) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
  SQLSMALLINT length = 0;
  if (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, message, sizeof message, &length) !=
      SQL_SUCCESS)
    return {"none", 0};
  std::string s(reinterpret_cast<char*>(state));
  while (SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, message, sizeof message, &length) ==
         SQL_SUCCESS) {
  }
  return {s, native};
}

// Runs one SELECT to its end; the failures it finds are test failures.
// `what` names the case. True when it ended with an engine error.
bool run_select(SQLHSTMT stmt, const char* text, const std::string& what) {
  bool engine_error = false;
  SCOPED_TRACE(what + ": " + text);
  SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
  auto expect_engine_error = [&](const char* call) {
    engine_error = true;
    const auto [state, native] = diagnostic(stmt);
    EXPECT_EQ(state, "S1000") << call;
    EXPECT_LT(native, 0) << call << " " << state;
  };
  if (rc == SQL_ERROR) {
    expect_engine_error("SQLExecDirect");
    // A failed execution keeps no result file; a successful one keeps its
    // files until the statement runs again or is freed.
    EXPECT_EQ(platform::temp_file_open_count(), 0u);
  } else {
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    // More rows than the database could give (40 by 20 records) would be
    // a read that does not end.
    int rows = 0;
    for (; rows < 1000; ++rows) {
      rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA_FOUND) break;
      if (rc == SQL_ERROR) {
        expect_engine_error("SQLFetch");
        break;
      }
      EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        char value[64];
        SQLLEN length = 0;
        const SQLRETURN got =
            SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, value, sizeof value, &length);
        // A damaged value may not convert; the answer must still be one
        // with its diagnostic.
        if (got == SQL_ERROR)
          EXPECT_NE(diagnostic(stmt).first, "none");
        else
          EXPECT_TRUE(got == SQL_SUCCESS || got == SQL_SUCCESS_WITH_INFO) << got;
      }
    }
    EXPECT_LT(rows, 1000) << "the read does not end";
  }
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  return engine_error;
}

struct DamageCase {
  std::uint8_t scheme;
  std::size_t memory_bound;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << "scheme " << static_cast<int>(c.scheme) << (c.memory_bound == 1 ? " spilling" : "");
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {
 protected:
  void TearDown() override { platform::temp_set_memory_bound(0); }
};

TEST_P(DamagedFiles, EveryStatementGivesRowsOrAnEngineError) {
  platform::temp_set_memory_bound(GetParam().memory_bound);
  const std::size_t file_count = rebuild(GetParam().scheme).size();
  ASSERT_GE(file_count, 5u) << "two data files and the indexes of f.id, f.n, f.t and g.k";
  int damaged = 0, engine_errors = 0;
  for (std::size_t file = 0; file < file_count; ++file) {
    for (const Damage& damage : kDamages) {
      const fs::path path = rebuild(GetParam().scheme)[file];
      const bool is_index = path.extension() != ".DBM";
      Bytes bytes = read_bytes(path);
      if (!damage.apply(bytes, is_index)) continue;
      write_bytes(path, bytes);
      ++damaged;
      const std::string what = path.filename().string() + " " + damage.name;

      SQLHENV env = nullptr;
      SQLHDBC dbc = nullptr;
      SQLHSTMT stmt = nullptr;
      ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
      const SQLRETURN connected =
          SQLConnect(dbc, sql("Hurt"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS);
      if (connected == SQL_SUCCESS || connected == SQL_SUCCESS_WITH_INFO) {
        ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
        int errors = 0;
        for (const char* text : kSelects) errors += run_select(stmt, text, what) ? 1 : 0;
        if (std::getenv("DAMAGE_DEBUG") != nullptr)
          std::fprintf(stderr, "DBG %s: %d\n", what.c_str(), errors);
        engine_errors += errors;
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
      } else {
        ADD_FAILURE() << what << ": the connection itself failed";
      }
      SQLFreeConnect(dbc);
      SQLFreeEnv(env);
      EXPECT_EQ(platform::temp_file_open_count(), 0u) << what << ": after the statement was freed";
    }
  }
  EXPECT_GT(damaged, 0);
  // The damage reaches the reads: some statements end with engine errors.
  EXPECT_GT(engine_errors, damaged / 4);
}

INSTANTIATE_TEST_SUITE_P(Schemes, DamagedFiles,
                         ::testing::Values(DamageCase{0, 0}, DamageCase{1, 0}, DamageCase{0, 1},
                                           DamageCase{1, 1}));

}  // namespace
