// Index range scans while other processes move the scanned keys: writer
// processes keep changing the keys of some records ("movers") across the
// whole key space while this process scans ranges through the indexes (an
// index range read, and an index union of two ranges), in both network
// modes, on an index of each scheme. Every scan must return no record twice
// and every record whose key never changes ("stayers") exactly once; every
// row returned satisfies the condition as it was read.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_sink.h"
#include "write/write_fixture.h"

namespace {

constexpr int kStayers = 100;  // ids 1 .. kStayers: keys never change
constexpr int kMovers = 200;   // ids kStayers + 1 .. kStayers + kMovers
constexpr int kWriters = 2;
// Scans of each query; fewer in mode 'S', where each execution may wait a
// second for the dictionary record a writer holds.
constexpr int kScans = 40;
constexpr int kNetworkScans = 20;

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// A stayer's key: odd ids low (1001 ..), even ids high (3002 ..), so that
// both ranges of the union hold stayers.
int stayer_key(int id) { return id % 2 == 1 ? 1000 + id : 3000 + id; }

// The form "scan": id (4-byte integer, unique index), k0 and k1 (4-byte
// integers, indexed in scheme 0 and scheme 1), always equal.
write_test::Schema schema(std::uint8_t network_type) {
  using namespace dbbuild;
  write_test::Schema s = built_test::base_schema(DictionaryVersion::V5, "Scan", 'S');
  s.network_type = network_type;
  FormDef form;
  form.name = "scan";
  form.fields.push_back(field_def("id", kNumber, 4, kIndexed | kUnique));
  form.fields.push_back(field_def("k0", kNumber, 4, kIndexed));
  FieldDef k1 = field_def("k1", kNumber, 4, kIndexed);
  k1.index_scheme = 1;
  form.fields.push_back(k1);
  for (int id = 1; id <= kStayers + kMovers; ++id) {
    const int key = id <= kStayers ? stayer_key(id) : (id * 37) % 4000;
    Record r;
    r.values = {
        {"id", Value::of_integer(id)}, {"k0", Value::of_integer(key)}, {"k1", Value::of_integer(key)}};
    form.records.push_back(r);
  }
  s.forms.push_back(form);
  return s;
}

struct Connection {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  bool open(const std::string& connect) {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    if (SQLDriverConnect(hdbc, nullptr, sql(connect.c_str()), SQL_NTS, out, sizeof out, &length,
                         SQL_DRIVER_NOPROMPT) != SQL_SUCCESS)
      return false;
    return SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS;
  }
  ~Connection() {
    if (hstmt != nullptr) SQLFreeStmt(hstmt, SQL_DROP);
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  // SQLSTATE and native error of the statement's diagnostic.
  std::string state() {
    SQLCHAR sqlstate[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt, sqlstate, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(sqlstate)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(message);
  }
};

// Another user's lock or change: tried again.
bool contended(const std::string& state) {
  return state.rfind("S1000 -61 ", 0) == 0 || state.rfind("S1000 -62 ", 0) == 0 ||
         state.rfind("S1000 -63 ", 0) == 0;
}

// A writer process: moves its movers to other keys until `stop` exists;
// writes "ready" once its first move is done and, at the end, "moved N" or
// "error TEXT" into `journal`.
void move_keys(const std::string& connect, int writer, bool network, const std::filesystem::path& journal,
               const std::filesystem::path& ready, const std::filesystem::path& stop) {
  Connection c;
  std::ofstream out(journal);
  if (!c.open(connect)) {
    out << "error connect\n";
    std::ofstream{ready} << "ready\n";
    return;
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(writer + 1);
  auto next = [&state](std::uint64_t bound) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<int>(state % bound);
  };
  long moved = 0;
  while (!std::filesystem::exists(stop)) {
    const int id = kStayers + 1 + next(kMovers);
    const std::string key = std::to_string(next(4000));
    const std::string text =
        "UPDATE scan SET k0 = " + key + ", k1 = " + key + " WHERE id = " + std::to_string(id);
    SQLRETURN rc = SQLExecDirect(c.hstmt, sql(text.c_str()), SQL_NTS);
    if (rc != SQL_SUCCESS) {
      const std::string s = c.state();
      SQLFreeStmt(c.hstmt, SQL_CLOSE);
      if (!contended(s)) {
        out << "error " << text << ": " << s << "\n";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    SQLFreeStmt(c.hstmt, SQL_CLOSE);
    if (++moved == 1) std::ofstream{ready} << "ready\n";
    // A pause between moves in mode 'S', where every move holds the form's
    // dictionary record locked, which the reader's executions read (and
    // retry once a second while it is locked).
    if (network) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (moved == 0) std::ofstream{ready} << "ready\n";
  out << "moved " << moved << "\n";
}

struct Query {
  const char* text;
  // The condition on a key, and whether a stayer's key meets it.
  bool (*holds)(int key);
};

bool in_range(int key) { return key >= 1000 && key <= 3200; }
bool in_union(int key) { return key < 1200 || key > 2800; }

class Scan : public write_test::WriteTest, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    platform::clock_set_for_testing(nullptr, nullptr);  // writers and readers wait in real time
  }
};

TEST_P(Scan, NoRecordTwiceAndEveryStayingRecordOnce) {
  prepare(schema(GetParam()));
  for (const auto& [from, to] : {std::pair{pristine_, db_}, std::pair{pristine_de_, de_}}) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to);
  }
  if (GetParam() != 0) std::ofstream(de_ / "DENETWRK.OVL", std::ios::binary) << std::string(129 * 33, '\0');
  const std::string connect = "DRIVER={Varnholt};DATABASE DIRECTORY=" + db_.string() +
                              ";DATABASE=Scan;DATAEASE DIRECTORY=" + de_.string() + ";UID=ADMIN;PWD=PW;";
  const std::filesystem::path files = directory_ / "scan";
  std::filesystem::create_directories(files);
  const std::filesystem::path stop = files / "stop";

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::message_sink_set_suppressed(true);
      move_keys(connect, w, GetParam() != 0, files / ("journal" + std::to_string(w)),
                files / ("ready" + std::to_string(w)), stop);
      _exit(0);
    }
    writers.push_back(pid);
  }
  // The scans start once every writer has moved a key.
  for (int w = 0; w < kWriters; ++w)
    while (!std::filesystem::exists(files / ("ready" + std::to_string(w))))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const Query queries[] = {
      {"SELECT id, k0 FROM scan WHERE k0 BETWEEN 1000 AND 3200", in_range},
      {"SELECT id, k1 FROM scan WHERE k1 BETWEEN 1000 AND 3200", in_range},
      {"SELECT id, k0 FROM scan WHERE k0 < 1200 OR k0 > 2800", in_union},
      {"SELECT id, k1 FROM scan WHERE k1 < 1200 OR k1 > 2800", in_union},
  };
  std::vector<std::string> faults;
  {
    Connection reader;
    ASSERT_TRUE(reader.open(connect));
    const int scans = GetParam() != 0 ? kNetworkScans : kScans;
    for (int scan = 0; scan < scans; ++scan) {
      for (const Query& q : queries) {
        SQLRETURN rc = SQLExecDirect(reader.hstmt, sql(q.text), SQL_NTS);
        if (rc != SQL_SUCCESS) {
          faults.push_back(std::string(q.text) + ": " + reader.state());
          SQLFreeStmt(reader.hstmt, SQL_CLOSE);
          continue;
        }
        std::map<int, int> seen;  // id -> times returned
        while ((rc = SQLFetch(reader.hstmt)) == SQL_SUCCESS) {
          SQLINTEGER id = 0, key = 0;
          SQLLEN length = 0;
          SQLGetData(reader.hstmt, 1, SQL_C_LONG, &id, 0, &length);
          SQLGetData(reader.hstmt, 2, SQL_C_LONG, &key, 0, &length);
          if (++seen[id] == 2)
            faults.push_back(std::string(q.text) + ": id " + std::to_string(id) + " twice");
          if (!q.holds(key))
            faults.push_back(std::string(q.text) + ": id " + std::to_string(id) + " with key " +
                             std::to_string(key));
        }
        if (rc != SQL_NO_DATA_FOUND) faults.push_back(std::string(q.text) + ": fetch " + reader.state());
        SQLFreeStmt(reader.hstmt, SQL_CLOSE);
        for (int id = 1; id <= kStayers; ++id)
          if (q.holds(stayer_key(id)) && seen.count(id) == 0)
            faults.push_back(std::string(q.text) + ": stayer " + std::to_string(id) + " missing");
      }
    }
  }
  std::ofstream{stop} << "stop\n";
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  long moved = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::ifstream in(files / ("journal" + std::to_string(w)));
    std::string word;
    while (in >> word) {
      std::string rest;
      std::getline(in, rest);
      if (word == "moved")
        moved += std::atol(rest.c_str());
      else
        faults.push_back("writer: " + word + rest);
    }
  }
  // The first few faults of each kind, and how many there were.
  std::map<std::string, int> kinds;
  std::vector<std::string> shown;
  for (const std::string& f : faults) {
    const std::string kind = f.substr(0, f.find(':'));
    if (++kinds[kind] <= 3) shown.push_back(f);
  }
  for (const auto& [kind, count] : kinds) shown.push_back(kind + ": " + std::to_string(count) + " faults");
  EXPECT_EQ(shown, std::vector<std::string>{});
  EXPECT_GT(moved, 0);
  std::printf("mode '%c': %ld keys moved during %d scans of each query\n", GetParam() == 0 ? ' ' : 'S', moved,
              GetParam() != 0 ? kNetworkScans : kScans);

  // The files stay sound.
  open_session();
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "Scan", name, sizeof name), 0);
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  ASSERT_GE(QM_open_form("scan", "scan"), 0);
  EXPECT_EQ(check_indexes("scan"), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, Scan, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& param) { return param.param == 0 ? "Local" : "NetworkFile"; });

}  // namespace
