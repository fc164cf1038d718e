// Writers side by side: several processes, each with several threads (one
// connection each), insert, update and delete records of one form through
// the driver's entry points for a bounded time, with the database in
// network mode ' ' (no DataEase locking) and in mode 'S' (DataEase's
// byte-range locks, every connection registered in DENETWRK.OVL). The form
// has a unique index, a duplicates index and a unique compound index.
//
// Afterwards: every record a writer saved and did not delete is there
// exactly once and no deleted one is; no unique key is held twice; every
// increment of a shared counter that a writer saw succeed is in it (no lost
// update); every failure a writer met was a clean engine refusal, which it
// retried; every index holds exactly the live records of a linear read
// (the index checker); the dictionary's counters equal the data file.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/open_form.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "write/write_fixture.h"

namespace {

constexpr int kProcesses = 3;
constexpr int kThreads = 3;
constexpr int kShared = 5;  // records 1 .. kShared: counters every writer increments
constexpr auto kRunTime = std::chrono::milliseconds(1500);
// Each writer's new records take ids of a range of its own: writer w
// (process p, thread t, w = p * kThreads + t) the ids (w + 1) * kIdsPerWriter
// + 1 onward. Writers run at very different speeds (one thread of a process
// may run a couple of thousand statements while another runs a handful), so
// the range is far wider than any writer fills in the run time: ids that
// one writer runs into another's would make the other's save and delete of
// the same id look like a record saved twice.
constexpr long kIdsPerWriter = 1000000;

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The form "stock": id (4-byte integer, unique index), grp (2-byte integer,
// duplicates index), a and b (text 2, a unique compound index over both),
// qty (4-byte integer). Records 1 .. kShared hold qty 0 and the pairs
// ("s", "1") .. ("s", "5").
write_test::Schema schema(std::uint8_t network_type) {
  using namespace dbbuild;
  write_test::Schema s = built_test::base_schema(DictionaryVersion::V5, "Conc", 'C');
  s.network_type = network_type;
  FormDef form;
  form.name = "stock";
  form.fields.push_back(field_def("id", kNumber, 4, kIndexed | kUnique));
  form.fields.push_back(field_def("grp", kNumber, 2, kIndexed));
  form.fields.push_back(field_def("a", kText, 2));
  form.fields.push_back(field_def("b", kText, 2));
  form.fields.push_back(field_def("qty", kNumber, 4));
  CompoundIndexDef pair;
  pair.name = "pair";
  pair.fields = {"a", "b"};
  pair.unique = true;
  form.compound_indexes.push_back(pair);
  for (int id = 1; id <= kShared; ++id) {
    Record r;
    r.values = {{"id", Value::of_integer(id)},
                {"grp", Value::of_integer(0)},
                {"a", Value::of_text("s")},
                {"b", Value::of_text(std::to_string(id))},
                {"qty", Value::of_integer(0)}};
    form.records.push_back(r);
  }
  s.forms.push_back(form);
  return s;
}

// What one writer thread did, as lines "saved ID", "deleted ID", "added
// ID" (a shared counter incremented), "pair A B" (a pair saved), or
// "error TEXT" for anything but a clean refusal; and how many statements
// ran and how many attempts were refused for contention.
struct Journal {
  std::vector<std::string> lines;
  int executed = 0;
  int retries = 0;
};

// The SQLSTATE, native error and message of the statement's diagnostic.
struct Diagnostic {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
};
Diagnostic diagnostic(SQLHSTMT hstmt) {
  SQLCHAR state[6] = "";
  SQLCHAR message[512] = "";
  SQLSMALLINT length = 0;
  Diagnostic d;
  SQLError(nullptr, nullptr, hstmt, state, &d.native, message, sizeof message, &length);
  d.state = reinterpret_cast<char*>(state);
  d.message = reinterpret_cast<char*>(message);
  return d;
}

// Another user's lock or change: the writer tries again.
bool contended(const Diagnostic& d) {
  return d.state == "S1000" && (d.native == -61 || d.native == -62 || d.native == -63);
}

// Runs `text` until it is not refused for contention: its row count, -42
// for Record Not Unique, or -1 after journalling an error.
long execute(SQLHSTMT hstmt, const std::string& text, Journal& journal) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    SQLRETURN rc = SQLExecDirect(hstmt, sql(text.c_str()), SQL_NTS);
    if (rc == SQL_SUCCESS) {
      ++journal.executed;
      SQLLEN count = -1;
      SQLRowCount(hstmt, &count);
      SQLFreeStmt(hstmt, SQL_CLOSE);
      return static_cast<long>(count);
    }
    Diagnostic d = diagnostic(hstmt);
    SQLFreeStmt(hstmt, SQL_CLOSE);
    if (d.state == "S1000" && d.native == -42) return -42;
    if (!contended(d)) {
      journal.lines.push_back("error " + text + ": " + d.state + " " + std::to_string(d.native) + " " +
                              d.message);
      return -1;
    }
    ++journal.retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 5));
  }
  journal.lines.push_back("error " + text + ": still contended");
  return -1;
}

void write_for_a_while(const std::string& connect, int process, int thread, Journal& journal) {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  SQLAllocEnv(&henv);
  SQLAllocConnect(henv, &hdbc);
  SQLCHAR out[512];
  SQLSMALLINT out_length = 0;
  if (SQLDriverConnect(hdbc, nullptr, sql(connect.c_str()), SQL_NTS, out, sizeof out, &out_length,
                       SQL_DRIVER_NOPROMPT) != SQL_SUCCESS) {
    SQLCHAR state[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(nullptr, hdbc, nullptr, state, &native, message, sizeof message, &length);
    journal.lines.push_back(std::string("error connect: ") + reinterpret_cast<char*>(message));
    return;
  }
  if (SQLAllocStmt(hdbc, &hstmt) != SQL_SUCCESS) {  // in mode 'S' it takes a slot of its own
    SQLCHAR state[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(nullptr, hdbc, nullptr, state, &native, message, sizeof message, &length);
    journal.lines.push_back(std::string("error statement: ") + reinterpret_cast<char*>(message));
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
    return;
  }
  std::uint64_t state =
      std::uint64_t{88172645463325252u} ^ static_cast<std::uint64_t>(process * 131 + thread);
  auto next = [&state](std::uint64_t bound) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state % bound;
  };
  std::vector<long> own;  // saved, not yet deleted
  long serial = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRunTime;
  while (std::chrono::steady_clock::now() < deadline) {
    switch (next(6)) {
      case 0:
      case 1: {  // a new record of this writer's own, in a pair from a small set
        if (++serial >= kIdsPerWriter) {
          journal.lines.push_back("error ids of the writer used up");
          break;
        }
        const long id = kIdsPerWriter * (process * kThreads + thread + 1) + serial;
        const std::string a = std::string(1, static_cast<char>('a' + next(4)));
        const std::string b = std::to_string(next(10));
        const long rc = execute(hstmt,
                                "INSERT INTO stock (id, grp, a, b, qty) VALUES (" + std::to_string(id) +
                                    ", " + std::to_string(next(4)) + ", '" + a + "', '" + b + "', 0)",
                                journal);
        if (rc == 1) {
          own.push_back(id);
          journal.lines.push_back("saved " + std::to_string(id));
          journal.lines.push_back("pair " + a + " " + b);
        } else if (rc != -42) {
          journal.lines.push_back("error insert answered " + std::to_string(rc));
        }
        break;
      }
      case 2: {  // a shared counter
        const long id = 1 + static_cast<long>(next(kShared));
        const long rc =
            execute(hstmt, "UPDATE stock SET qty = qty + 1 WHERE id = " + std::to_string(id), journal);
        if (rc == 1)
          journal.lines.push_back("added " + std::to_string(id));
        else if (rc != -1)
          journal.lines.push_back("error update answered " + std::to_string(rc));
        break;
      }
      case 3: {  // move one of this writer's records in the duplicates index
        if (own.empty()) break;
        const long id = own[next(own.size())];
        const long rc =
            execute(hstmt, "UPDATE stock SET grp = grp + 1 WHERE id = " + std::to_string(id), journal);
        if (rc != 1 && rc != -1) journal.lines.push_back("error move answered " + std::to_string(rc));
        break;
      }
      case 4: {  // delete one of this writer's records
        if (own.empty()) break;
        const std::size_t at = next(own.size());
        const long id = own[at];
        const long rc = execute(hstmt, "DELETE FROM stock WHERE id = " + std::to_string(id), journal);
        if (rc == 1) {
          own.erase(own.begin() + static_cast<std::ptrdiff_t>(at));
          journal.lines.push_back("deleted " + std::to_string(id));
        } else if (rc != -1) {
          journal.lines.push_back("error delete answered " + std::to_string(rc));
        }
        break;
      }
      default: {  // a shared key again: always refused
        const long id = 1 + static_cast<long>(next(kShared));
        const long rc = execute(
            hstmt, "INSERT INTO stock (id, a, b) VALUES (" + std::to_string(id) + ", 'z', 'z')", journal);
        if (rc != -42 && rc != -1) journal.lines.push_back("error a shared key saved again");
        break;
      }
    }
  }
  SQLFreeStmt(hstmt, SQL_DROP);
  SQLDisconnect(hdbc);
  SQLFreeConnect(hdbc);
  SQLFreeEnv(henv);
}

class Concurrency : public write_test::WriteTest, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  // The writers wait for each other's locks in real time. On the database
  // fixture's clock, which moves only when the code sleeps and never
  // waits, the waiters of a process would use up a lock timeout among
  // them in microseconds, while the holder still has the lock.
  void SetUp() override {
    WriteTest::SetUp();
    platform::clock_set_for_testing(nullptr, nullptr);
  }

  // The writer processes; each writes its journal into `journal_dir`.
  void run_writers(const std::filesystem::path& journal_dir) {
    const std::string connect = "DRIVER={Varnholt};DATABASE DIRECTORY=" + db_.string() +
                                ";DATABASE=Conc;DATAEASE DIRECTORY=" + de_.string() + ";UID=ADMIN;PWD=PW;";
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        platform::message_sink_set_suppressed(true);
        std::vector<Journal> journals(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back(
              [&, t] { write_for_a_while(connect, p, t, journals[static_cast<std::size_t>(t)]); });
        for (std::thread& t : threads) t.join();
        std::ofstream out(journal_dir / ("writer" + std::to_string(p)));
        for (const Journal& j : journals) {
          out << "executed " << j.executed << "\n";
          out << "retries " << j.retries << "\n";
          for (const std::string& line : j.lines) out << line << "\n";
        }
        out.close();
        _exit(out ? 0 : 3);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
  }
};

TEST_P(Concurrency, WritersKeepEveryRecordAndEveryIndexSound) {
  prepare(schema(GetParam()));
  for (const auto& [from, to] : {std::pair{pristine_, db_}, std::pair{pristine_de_, de_}}) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to);
  }
  if (GetParam() != 0) {
    // DataEase's network file: 129 records of 33 bytes, all free.
    std::ofstream(de_ / "DENETWRK.OVL", std::ios::binary) << std::string(129 * 33, '\0');
  }
  const std::filesystem::path journals = directory_ / "journals";
  std::filesystem::create_directories(journals);
  run_writers(journals);
  if (HasFatalFailure()) return;

  // What the writers say happened.
  std::set<long> expected;
  std::map<long, long> added;
  std::vector<std::string> errors;
  int executed = 0, retries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(journals)) {
    std::ifstream in(entry.path());
    std::string word;
    while (in >> word) {
      if (word == "error") {
        std::string rest;
        std::getline(in, rest);
        errors.push_back(rest);
        continue;
      }
      if (word == "pair") {
        std::string a, b;
        in >> a >> b;
        continue;
      }
      long n = 0;
      in >> n;
      if (word == "saved") expected.insert(n);
      if (word == "deleted") expected.erase(n);
      if (word == "added") ++added[n];
      if (word == "executed") executed += static_cast<int>(n);
      if (word == "retries") retries += static_cast<int>(n);
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
  std::printf("mode '%c': %d statements, %d retries, %zu own records left\n", GetParam() == 0 ? ' ' : 'S',
              executed, retries, expected.size());
  for (int id = 1; id <= kShared; ++id) expected.insert(id);

  // What the files hold.
  open_session();
  char name[13];
  ASSERT_EQ(QM_get_database_filename(db_.c_str(), "Conc", name, sizeof name), 0);
  ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
  ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
  ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
  ASSERT_GE(QM_open_form("stock", "stock"), 0);
  std::multiset<long> ids;
  std::set<std::string> pairs;
  std::map<long, long> counters;
  for (std::int32_t rc = QM_read_first_record("stock"); rc >= 0; rc = QM_read_next_record("stock")) {
    const long id = std::atol(display("stock", "id").c_str());
    ids.insert(id);
    const std::string pair = display("stock", "a") + "/" + display("stock", "b");
    EXPECT_TRUE(pairs.insert(pair).second) << "pair " << pair << " twice";
    if (id <= kShared) counters[id] = std::atol(display("stock", "qty").c_str());
  }
  EXPECT_EQ(std::set<long>(ids.begin(), ids.end()), expected);
  EXPECT_EQ(ids.size(), expected.size()) << "a record saved twice";
  for (int id = 1; id <= kShared; ++id) EXPECT_EQ(counters[id], added[id]) << "counter of record " << id;
  EXPECT_EQ(check_indexes("stock"), "");
  expect_counters_match("stock");
}

INSTANTIATE_TEST_SUITE_P(Modes, Concurrency, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& param) { return param.param == 0 ? "Local" : "NetworkFile"; });

}  // namespace
