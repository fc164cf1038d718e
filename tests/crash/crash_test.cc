// A writer killed with SIGKILL in the middle of a long run of INSERTs: the
// database still opens and reads, and the next opening gives back the save
// in flight, whatever write the kill came before.
//
// A save writes, in this order: the data record at the end of the data
// file; each index's entry, index by index, each one or more blocks of the
// index file and then the index's control record; the form's counters in
// its dictionary record. Before each of them the statement's undo journal
// keeps what it overwrites (engine/undo_journal.h). What the writer had
// reported as saved (SQLExecute returned) must all be there, once, in the
// data file and in every index; the one save in flight is either all there
// (it had ended, and the kill came before its report) or not at all: no
// data record without its index entries, no table split half done, no
// count behind, no journal left.
//
// KilledAtRandom: a child process inserts ids 1, 2, ... through the
// driver's entry points (linked directly) and reports each committed id
// through a pipe; the test kills it after a random short time, each run on
// a fresh copy of the database, in mode ' ' and in mode 'S'. Afterwards the
// files are read raw, through the engine linearly and through each index,
// the index checker walks every index, and a reader process asks through
// SQL.
//
// KilledAtEachWrite: the writer under ptrace, killed before each write of
// one save that splits a table below the root, in turn (the journal's own
// writes included): every state a kill can leave.
//
// KilledInAStatement: an UPDATE that moves index entries of both indexes
// (new duplicates chains, the unique index's tables split), a DELETE that
// removes many, and an INSERT, each run under ptrace on a form of 150
// records and killed before each of its writes in turn: after the next
// opening every file of the database is byte for byte as before the
// statement, the check finds nothing, and the statement run again does all
// it did in the survey, once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database/open_form.h"
#include "engine/engine.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "index/indexed_records.h"
#include "maintain/form_check.h"
#include "network/network_fixture.h"
#include "platform/message_sink.h"
#include "util/syscall_stops.h"
#include "write/write_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using write_test::DataRecord;

constexpr int kRuns = 6;  // per network mode
constexpr std::int32_t kLastId = 100000;
constexpr int kGroups = 7;  // grp = id % kGroups: a duplicates index

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// The form "log": id (4-byte integer, unique index), grp (2-byte integer,
// duplicates index), note (text 8, "r<id>"). No records.
write_test::Schema schema(std::uint8_t network_type) {
  using namespace dbbuild;
  write_test::Schema s = built_test::base_schema(DictionaryVersion::V5, "Crash", 'K');
  s.network_type = network_type;
  FormDef form;
  form.name = "log";
  form.fields.push_back(field_def("id", kNumber, 4, kIndexed | kUnique));
  form.fields.push_back(field_def("grp", kNumber, 2, kIndexed));
  form.fields.push_back(field_def("note", kText, 8));
  s.forms.push_back(form);
  return s;
}

std::string connect_string(const std::filesystem::path& db, const std::filesystem::path& de) {
  return "DRIVER={Varnholt};DATABASE DIRECTORY=" + db.string() +
         ";DATABASE=Crash;DATAEASE DIRECTORY=" + de.string() + ";UID=ADMIN;PWD=PW;";
}

// A connection of the child processes.
struct Connection {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  bool open(const std::string& text) {
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[512];
    SQLSMALLINT out_length = 0;
    if (SQLDriverConnect(hdbc, nullptr, sql(text.c_str()), SQL_NTS, out, sizeof out, &out_length,
                         SQL_DRIVER_NOPROMPT) != SQL_SUCCESS)
      return false;
    return SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS;
  }
  // A writer that ends (not one killed) closes its connection, and with it
  // the connection's journal, emptied between its statements.
  void close() {
    SQLFreeStmt(hstmt, SQL_DROP);
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
  }
  std::string diagnostic() const {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[256] = "";
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native);
  }
  // The rows of `text` as one line ("a,b,c"), "ok <n>" for a changing
  // statement, or the diagnostic.
  std::string run(const std::string& text) {
    std::string out;
    SQLSMALLINT columns = 0;
    if (SQLExecDirect(hstmt, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) {
      out = diagnostic();
    } else if (SQLNumResultCols(hstmt, &columns), columns == 0) {
      SQLLEN count = -1;
      SQLRowCount(hstmt, &count);
      out = "ok " + std::to_string(count);
    } else {
      for (SQLRETURN rc; (rc = SQLFetch(hstmt)) != SQL_NO_DATA_FOUND;) {
        if (rc != SQL_SUCCESS) {
          out += "fetch " + diagnostic();
          break;
        }
        char value[32] = "";
        SQLLEN length = 0;
        SQLGetData(hstmt, 1, SQL_C_CHAR, value, sizeof value, &length);
        out += (out.empty() ? "" : ",") + std::string(value);
      }
    }
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return out;
  }
};

void report(int fd, std::int32_t value) {
  if (write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(4);
}

// The writer: ids 1 .. kLastId in order, each reported once SQLExecute
// returned; -1 and the end when a save fails. `ready` runs after the
// connection and the prepared statement are made, before the first save.
[[noreturn]] void write_records(const std::string& connect, int fd, void (*ready)() = nullptr) {
  platform::message_sink_set_suppressed(true);
  Connection c;
  if (!c.open(connect)) {
    report(fd, -1);
    _exit(2);
  }
  if (SQLPrepare(c.hstmt, sql("INSERT INTO log (id, grp, note) VALUES (?, ?, ?)"), SQL_NTS) != SQL_SUCCESS)
    _exit(2);
  SQLINTEGER id = 0;
  SQLSMALLINT grp = 0;
  char note[16] = "";
  SQLLEN note_length = SQL_NTS;
  SQLBindParameter(c.hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(c.hstmt, 2, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, 0, 0, &grp, 0, nullptr);
  SQLBindParameter(c.hstmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, note, sizeof note, &note_length);
  if (ready != nullptr) ready();
  for (id = 1; id <= kLastId; ++id) {
    grp = static_cast<SQLSMALLINT>(id % kGroups);
    std::snprintf(note, sizeof note, "r%d", static_cast<int>(id % 1000000));
    if (SQLExecute(c.hstmt) != SQL_SUCCESS) {
      report(fd, -1);
      _exit(3);
    }
    report(fd, id);
  }
  _exit(0);
}

// What one kill left, for the summary.
struct State {
  bool finished_unreported = false;  // the save in flight had ended when the kill came before its report
  std::string describe() const {
    return finished_unreported ? "the save in flight ended before its report"
                               : "the save in flight given back";
  }
};

// The undo journals in `directory`, and their leftovers being made.
std::vector<std::string> journals_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("VHJ", 0) == 0) names.push_back(name);
  }
  return names;
}

class Crash : public write_test::WriteTest {
 protected:
  explicit Crash(std::uint8_t network_type) : network_type_(network_type) {}
  void SetUp() override {
    WriteTest::SetUp();
    prepare(schema(network_type_));
  }
  void close_sessions() {
    for (QM* env : envs_) {
      QM_set_env(env);
      QM_close_env();
    }
    envs_.clear();
  }

  // The prepared files again, and the network file of mode 'S' with every
  // slot free.
  void fresh_copy() {
    close_sessions();
    for (const auto& [from, to] : {std::pair{pristine_, db_}, std::pair{pristine_de_, de_}}) {
      std::filesystem::remove_all(to);
      std::filesystem::copy(from, to);
    }
    if (network_type_ != 0)
      network_test::write_file(de_ / "DENETWRK.OVL", network_test::Bytes(network_test::kFileSize, 0));
  }

  // Starts the writer, lets it save records for `run_for` after its first
  // one, kills it and returns the ids it reported.
  std::vector<std::int32_t> write_and_kill(std::chrono::milliseconds run_for) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      write_records(connect_string(db_, de_), fds[1]);
    }
    close(fds[1]);
    std::vector<std::int32_t> ids;
    std::string pending;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool killed = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (!killed && left.count() <= 0) {
        kill(pid, SIGKILL);
        killed = true;
      }
      pollfd p{fds[0], POLLIN, 0};
      poll(&p, 1, killed ? 1000 : static_cast<int>(std::max<long>(left.count(), 0)));
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;  // the writer is gone
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t at = 0;
      for (; at + 4 <= pending.size(); at += 4) {
        std::int32_t id = 0;
        std::memcpy(&id, pending.data() + at, 4);
        if (ids.empty() && !killed) deadline = Clock::now() + run_for;
        ids.push_back(id);
      }
      pending.erase(0, at);
    }
    close(fds[0]);
    if (!killed) kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself: " << status;
    EXPECT_EQ(pending.size(), 0u);
    return ids;
  }

  // Opens the database through the engine, in a new session, with "log"
  // open.
  void open_log() {
    open_session();
    char name[13];
    ASSERT_EQ(QM_get_database_filename(db_.c_str(), "Crash", name, sizeof name), 0);
    ASSERT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    ASSERT_EQ(QM_open_database(db_.c_str(), name[4]), 0);
    ASSERT_EQ(QM_user_sign_on("ADMIN", "PW"), 1);
    ASSERT_GE(QM_open_form("log", "log"), 0);
  }

  // The index checker over index `i` of "log" with the live records of
  // `records`.
  std::string check(int i, const std::vector<DataRecord>& records) {
    Form& f = form("log");
    IndexDescriptor& index = f.indexes[i];
    std::map<std::int32_t, write_test::Bytes> live;
    for (const DataRecord& r : records)
      if (!r.deleted()) live[r.number] = key_of(f, index, r.image);
    db().index = &index;
    return check_index(live);
  }

  // "a-b, c" for ascending ids.
  static std::string ranges(const std::vector<std::int32_t>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size();) {
      std::size_t j = i;
      while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
      out += (out.empty() ? "" : ", ") + std::to_string(ids[i]) + (j > i ? "-" + std::to_string(ids[j]) : "");
      i = j + 1;
    }
    return out;
  }

  // Everything the files say after the kill; EXPECTs what must hold.
  State judge(const std::vector<std::int32_t>& reported) {
    State state;
    const auto k = static_cast<std::int32_t>(reported.size());
    for (std::int32_t i = 0; i < k; ++i)
      EXPECT_EQ(reported[static_cast<std::size_t>(i)], i + 1) << "report " << i;

    if (network_type_ != 0) {
      // The writer's slots stay in the network file until a user finds it
      // unused and resets it, which opening the database now does.
      EXPECT_GE(network_test::names_in(network_test::read_file(de_ / "DENETWRK.OVL")).size(), 2u);
    }
    open_log();
    if (HasFatalFailure()) return state;
    EXPECT_EQ(journals_in(db_), std::vector<std::string>{}) << "a journal left after the opening";
    if (network_type_ != 0) {
      const network_test::Bytes file = network_test::read_file(de_ / "DENETWRK.OVL");
      EXPECT_EQ(network_test::names_in(file).size(), 2u) << "the killed writer's slots were not cleared";
      EXPECT_EQ(file[network_test::kCount], 2);
    }
    Form& f = form("log");
    const std::size_t length = f.record_length;
    EXPECT_EQ(data_file_size("log") % length, 0u) << "a record written in part";

    // The data file, raw: ids 1, 2, ... in record order, at most one more
    // than reported (a save that ended before its report).
    const std::vector<DataRecord> records = data_file("log");
    const auto places = static_cast<std::int32_t>(records.size());
    EXPECT_TRUE(places == k || places == k + 1) << places << " records, " << k << " reported";
    state.finished_unreported = places == k + 1;
    const std::uint16_t id_at = field("log", "id").position;
    for (const DataRecord& r : records) {
      EXPECT_FALSE(r.deleted()) << "record " << r.number;
      EXPECT_EQ(static_cast<std::int32_t>(le32(r.image, id_at)), r.number + 1) << "record " << r.number;
    }

    // The engine's linear read gives the same.
    std::vector<std::int32_t> linear;
    std::int32_t rc = QM_read_first_record("log");
    for (; rc >= 0; rc = QM_read_next_record("log"))
      linear.push_back(std::atoi(display("log", "id").c_str()));
    EXPECT_EQ(rc, kErrorEndOfFile);
    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id <= places; ++id) expected.push_back(id);
    EXPECT_EQ(linear, expected);

    // Each index: read through the engine, and walked by the checker.
    // Every record of the data file is in it.
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) {
      const char* name = f.fields[f.indexes[i].field_numbers[0]].name;
      SCOPED_TRACE(name);
      std::vector<std::int32_t> through;
      rc = QM_read_first_indexed_record("log", name);
      for (; rc >= 0; rc = QM_read_next_indexed_record("log", name)) {
        through.push_back(std::atoi(display("log", "id").c_str()));
        if (through.size() > records.size() + 1) break;
      }
      EXPECT_EQ(rc, kErrorEndOfFile);
      const std::set<std::int32_t> found(through.begin(), through.end());
      EXPECT_EQ(found.size(), through.size()) << "a record read twice";
      std::vector<std::int32_t> lost;
      for (std::int32_t id = 1; id <= places; ++id)
        if (found.count(id) == 0) lost.push_back(id);
      EXPECT_TRUE(lost.empty()) << "index " << name << " lost " << lost.size()
                                << " records: " << ranges(lost);
      EXPECT_TRUE(found.empty() || (*found.begin() >= 1 && *found.rbegin() <= places));
      if (std::string(name) == "id") {
        EXPECT_TRUE(std::is_sorted(through.begin(), through.end()));
      }
      EXPECT_EQ(check(i, records), "");
    }
    const Counters c = dictionary_counters("log");
    EXPECT_EQ(c.records, static_cast<std::uint32_t>(places)) << "dictionary count";
    EXPECT_EQ(c.deleted, 0u);
    return state;
  }

  // A reader process asks through SQL, and saves once more; its answers,
  // one line each: COUNT(*) (a linear read to the end of the data file);
  // the rows of a plain SELECT (read in record order up to the count the
  // dictionary gives); COUNT(*) through the id index; the last saved id
  // looked up through it; a new record; a saved id again (-42 Record Not
  // Unique); COUNT(*) once more.
  std::vector<std::string> ask(std::int32_t places, std::int32_t last_reported) {
    const std::filesystem::path answers = directory_ / "answers";
    const pid_t pid = fork();
    if (pid == 0) {
      platform::message_sink_set_suppressed(true);
      Connection c;
      std::ofstream out(answers);
      if (!c.open(connect_string(db_, de_))) {
        out << "no connection\n";
        _exit(2);
      }
      out << c.run("SELECT COUNT(*) FROM log") << "\n";
      const std::string all = c.run("SELECT id FROM log");
      out << (all.empty() ? 0 : std::count(all.begin(), all.end(), ',') + 1) << "\n";
      out << c.run("SELECT COUNT(*) FROM log WHERE id >= 1") << "\n";
      out << c.run("SELECT id FROM log WHERE id = " + std::to_string(last_reported)) << "\n";
      out << c.run("INSERT INTO log (id, grp, note) VALUES (" + std::to_string(places + 1) + ", 0, 'again')")
          << "\n";
      out << c.run("INSERT INTO log (id, grp, note) VALUES (1, 0, 'twice')") << "\n";
      out << c.run("SELECT COUNT(*) FROM log") << "\n";
      out.close();
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> lines;
    std::ifstream in(answers);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  const std::uint8_t network_type_;
};

class KilledAtRandom : public Crash, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  KilledAtRandom() : Crash(GetParam()) {}
};

TEST_P(KilledAtRandom, AKilledWritersSaveInFlightIsAllThereOrNotAtAll) {
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(5, 80);
  std::printf("mode '%c', seed %u\n", network_type_ == 0 ? ' ' : 'S', seed);
  std::map<std::string, int> states;
  for (int run = 0; run < kRuns; ++run) {
    const std::chrono::milliseconds delay(delay_ms(random));
    SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(delay.count()) + " ms in");
    fresh_copy();
    const std::vector<std::int32_t> reported = write_and_kill(delay);
    ASSERT_FALSE(reported.empty()) << "the writer saved nothing";
    ASSERT_GT(reported.back(), 0) << "a save failed";
    const State state = judge(reported);
    if (HasFatalFailure()) return;
    const auto places = static_cast<std::int32_t>(reported.size()) + (state.finished_unreported ? 1 : 0);
    close_sessions();

    const std::string last = std::to_string(reported.back());
    EXPECT_EQ(ask(places, reported.back()), (std::vector<std::string>{
                                                std::to_string(places),
                                                std::to_string(places),
                                                std::to_string(places),
                                                last,
                                                "ok 1",
                                                "S1000 -42",
                                                std::to_string(places + 1),
                                            }));
    std::printf("  killed after %3lld ms: %6zu saved, %s\n", static_cast<long long>(delay.count()),
                reported.size(), state.describe().c_str());
    ++states[state.describe()];
  }
  for (const auto& [what, n] : states) std::printf("  %2d x %s\n", n, what.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledAtRandom, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& p) { return p.param == 0 ? "Local" : "NetworkFile"; });

#if defined(__x86_64__)
// ---- Killed at a chosen write ---------------------------------------------------
// The writer under ptrace, stopped (through a seccomp filter of its own)
// at the entry of each write and pwrite64 it makes: its reports (writes on
// the pipe) number the saves, and each pwrite64 between two reports is one
// write of the save in flight. Killing it at the entry of a write leaves
// every earlier write done and that one and all later ones undone, exactly
// as SIGKILL arriving just before it would.
struct Write {
  std::string file;
  std::int64_t offset;
  std::int64_t length;
};
struct Trace {
  bool traced = false;                     // ptrace and seccomp were allowed
  std::vector<std::int32_t> reported;      // the ids the writer reported
  std::vector<std::vector<Write>> saves;   // saves[i]: the writes of the save of id i + 1
  std::vector<std::vector<Write>> events;  // the same with each sync between, as length -1
};

std::string file_of(pid_t pid, unsigned long long fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", static_cast<int>(pid), fd);
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  return error ? std::string("?") : target.filename().string();
}

// In the writer, after its tracer has attached: write, pwrite64 and
// fdatasync stop for the tracer, every other call runs untraced.
void stop_at_writes() { test_util::stop_at_system_calls({SYS_fdatasync, SYS_pwrite64, SYS_write}); }

// A child process's work: reports through the pipe `fd`, calls `ready`
// once its connection is made; never returns.
using Child = std::function<void(int fd, void (*ready)())>;

// Runs the child until the entry of write `kill_write` (from 1) after its
// report `kill_id` - 1 (of the save of id `kill_id`, of statement
// `kill_id`), and kills it there; 0 kills nowhere.
Trace run_traced(const Child& child, std::int32_t kill_id, std::size_t kill_write) {
  Trace trace;
  int fds[2];
  if (pipe(fds) != 0) return trace;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Traced from the first save on: the connection is made untraced.
    child(fds[1], [] {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(5);
      raise(SIGSTOP);
      stop_at_writes();
    });
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  trace.traced = WIFSTOPPED(status) &&
                 ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) == 0;
  std::int32_t reports = 0;
  int signal = 0;
  while (trace.traced) {
    if (ptrace(PTRACE_CONT, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      trace.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == 5);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
      signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
    if (regs.orig_rax == SYS_write && regs.rdi == static_cast<unsigned long long>(fds[1])) {
      ++reports;
    } else if (regs.orig_rax == SYS_fdatasync) {
      trace.events.resize(static_cast<std::size_t>(reports) + 1);
      trace.events.back().push_back({file_of(pid, regs.rdi), 0, -1});
    } else if (regs.orig_rax == SYS_pwrite64) {
      trace.events.resize(static_cast<std::size_t>(reports) + 1);
      trace.events.back().push_back(
          {file_of(pid, regs.rdi), static_cast<std::int64_t>(regs.r10), static_cast<std::int64_t>(regs.rdx)});
      trace.saves.resize(static_cast<std::size_t>(reports) + 1);
      std::vector<Write>& writes = trace.saves.back();
      if (reports + 1 == kill_id && writes.size() + 1 == kill_write) {
        kill(pid, SIGKILL);
        break;
      }
      writes.push_back(
          {file_of(pid, regs.rdi), static_cast<std::int64_t>(regs.r10), static_cast<std::int64_t>(regs.rdx)});
    }
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  for (std::int32_t id = 0; read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id);)
    trace.reported.push_back(id);
  close(fds[0]);
  if (trace.saves.size() > trace.reported.size()) trace.saves.resize(trace.reported.size() + 1);
  if (trace.events.size() > trace.reported.size()) trace.events.resize(trace.reported.size() + 1);
  return trace;
}

Trace run_traced(const std::string& connect, std::int32_t kill_id, std::size_t kill_write) {
  return run_traced([&](int fd, void (*ready)()) { write_records(connect, fd, ready); }, kill_id, kill_write);
}

class KilledAtEachWrite : public Crash {
 protected:
  KilledAtEachWrite() : Crash(0) {}
};

TEST_F(KilledAtEachWrite, OfASaveThatSplitsAnIndexTableBelowTheRoot) {
  // A first run shows every write of the first 120 saves.
  fresh_copy();
  const std::string connect = connect_string(db_, de_);
  const Trace survey = run_traced(connect, 121, 1);
  if (!survey.traced) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_EQ(survey.reported.size(), 120u);
  // The save that splits a table of the id index below its root: it
  // appends two blocks (the halves), rewrites the parent, and writes the
  // lower half's new block once more as the table the entry went into; a
  // root's split rewrites only the root's own block besides what it
  // appends.
  Form* log = nullptr;
  {
    open_log();
    ASSERT_FALSE(HasFatalFailure());
    log = &form("log");
  }
  char id_index[32];
  QMI_index_file_name(*log, log->indexes[0], id_index, sizeof id_index);
  close_sessions();
  std::int64_t end = 512;  // the builder's empty index: the control record
  std::int32_t split = 0;
  for (std::size_t i = 0; i < survey.saves.size() && split == 0; ++i) {
    std::vector<std::int64_t> appended;
    bool rewrote_an_appended = false;
    for (const Write& w : survey.saves[i]) {
      if (w.file != id_index || w.offset == 0) continue;
      if (w.offset >= end) {
        appended.push_back(w.offset);
        end = w.offset + w.length;
      } else if (std::find(appended.begin(), appended.end(), w.offset) != appended.end()) {
        rewrote_an_appended = true;
      }
    }
    if (appended.size() == 2 && rewrote_an_appended) split = static_cast<std::int32_t>(i) + 1;
  }
  ASSERT_GT(split, 0) << "no save split a table below the root";
  const std::vector<Write>& writes = survey.saves[static_cast<std::size_t>(split) - 1];
  std::printf("the save of id %d writes:\n", split);
  for (const Write& w : writes)
    std::printf("  %s at %lld, %lld bytes\n", w.file.c_str(), static_cast<long long>(w.offset),
                static_cast<long long>(w.length));

  // Killed before each of them in turn.
  for (std::size_t k = 1; k <= writes.size(); ++k) {
    const Write& w = writes[k - 1];
    SCOPED_TRACE("killed before write " + std::to_string(k) + ": " + w.file + " at " +
                 std::to_string(w.offset));
    fresh_copy();
    const Trace t = run_traced(connect, split, k);
    ASSERT_EQ(t.reported.size(), static_cast<std::size_t>(split) - 1);
    const State state = judge(t.reported);
    EXPECT_FALSE(state.finished_unreported) << "the save in flight was not given back";
    std::printf("  killed before write %zu (%s at %lld): %s\n", k, w.file.c_str(),
                static_cast<long long>(w.offset), state.describe().c_str());
    close_sessions();
    if (HasFatalFailure()) return;
    // The save given back is made again, once: the retry of a statement
    // that was never acknowledged.
    EXPECT_EQ(ask(split - 1, split - 1), (std::vector<std::string>{
                                             std::to_string(split - 1),
                                             std::to_string(split - 1),
                                             std::to_string(split - 1),
                                             std::to_string(split - 1),
                                             "ok 1",
                                             "S1000 -42",
                                             std::to_string(split),
                                         }));
  }
}

// ---- Killed in an UPDATE, a DELETE, an INSERT ----------------------------------
// The child: each statement in turn, its row count reported once it
// returned; -1 and the end when one fails.
[[noreturn]] void run_statements(const std::string& connect, const std::vector<std::string>& statements,
                                 int fd, void (*ready)(), bool flush_writes = false) {
  platform::message_sink_set_suppressed(true);
  Connection c;
  if (!c.open(connect)) {
    report(fd, -1);
    _exit(2);
  }
  // As the driver setting "Flush Writes = Yes" would have it (the engine
  // keeps it on the environment the connection made current).
  if (flush_writes) QM_set_flush_writes(1);
  if (ready != nullptr) ready();
  for (const std::string& text : statements) {
    if (SQLExecDirect(c.hstmt, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) {
      report(fd, -1);
      c.close();
      _exit(3);
    }
    SQLLEN count = -1;
    SQLRowCount(c.hstmt, &count);
    SQLFreeStmt(c.hstmt, SQL_CLOSE);
    report(fd, static_cast<std::int32_t>(count));
  }
  c.close();
  _exit(0);
}

using Files = std::map<std::string, write_test::Bytes>;

class KilledInAStatement : public Crash {
 protected:
  KilledInAStatement() : Crash(0) {}
  void SetUp() override {
    Crash::SetUp();
    fresh_copy();
    std::vector<std::string> inserts;
    for (int id = 1; id <= kFilled; ++id)
      inserts.push_back("INSERT INTO log (id, grp, note) VALUES (" + std::to_string(id) + ", " +
                        std::to_string(id % kGroups) + ", 'r" + std::to_string(id) + "')");
    const Trace filled = run_traced(statements(inserts), 0, 0);
    ASSERT_EQ(filled.reported.size(), inserts.size());
    filled_ = files_of(db_);
  }
  Child statements(const std::vector<std::string>& texts, bool flush_writes = false) const {
    const std::string connect = connect_string(db_, de_);
    return [connect, texts, flush_writes](int fd, void (*ready)()) {
      run_statements(connect, texts, fd, ready, flush_writes);
    };
  }
  // Every file of the database directory, by name.
  static Files files_of(const std::filesystem::path& directory) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      files[entry.path().filename().string()] = file_bytes(entry.path());
    return files;
  }
  // The filled database again.
  void fresh_filled() {
    close_sessions();
    std::filesystem::remove_all(db_);
    std::filesystem::create_directories(db_);
    for (const auto& [name, bytes] : filled_)
      std::ofstream(db_ / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The names of the files whose bytes differ from `before`, or that
  // appeared or went.
  static std::string changed(const Files& before, const Files& after) {
    std::string out;
    for (const auto& [name, bytes] : after) {
      const auto was = before.find(name);
      if (was == before.end())
        out += " " + name + " (new)";
      else if (was->second != bytes)
        out += " " + name;
    }
    for (const auto& [name, bytes] : before)
      if (after.count(name) == 0) out += " " + name + " (gone)";
    return out;
  }
  static constexpr int kFilled = 150;
  Files filled_;
};

TEST_F(KilledInAStatement, BeforeEachWriteLeavesTheFormAsBeforeTheStatement) {
  // The UPDATE moves the entries of both indexes: the ids to the end of the
  // unique index, where its last table splits, and the groups into chains
  // of their own. It takes as many records as it needs for the id index to
  // grow.
  char id_index[32] = "";
  {
    fresh_filled();
    open_log();
    ASSERT_FALSE(HasFatalFailure());
    Form& log = form("log");
    QMI_index_file_name(log, log.indexes[0], id_index, sizeof id_index);
    close_sessions();
  }
  const std::int64_t id_index_size = static_cast<std::int64_t>(filled_.at(id_index).size());
  std::string update;
  Trace survey;
  for (int rows = 4; rows <= 64 && update.empty(); rows *= 2) {
    const std::string text =
        "UPDATE log SET id = id + 1000, grp = grp + 10 WHERE id <= " + std::to_string(rows);
    fresh_filled();
    survey = run_traced(statements({text}), 0, 0);
    if (!survey.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_EQ(survey.reported, std::vector<std::int32_t>{rows});
    for (const Write& w : survey.saves.at(0))
      if (w.file == id_index && w.offset >= id_index_size) update = text;
  }
  ASSERT_FALSE(update.empty()) << "no UPDATE split a table of the id index";

  for (const std::string& text : {update, std::string("DELETE FROM log WHERE id > 135"),
                                  std::string("INSERT INTO log (id, grp, note) VALUES (5000, 3, 'new')")}) {
    SCOPED_TRACE(text);
    fresh_filled();
    survey = run_traced(statements({text}), 0, 0);
    ASSERT_EQ(survey.reported.size(), 1u);
    const std::int32_t rows = survey.reported[0];
    ASSERT_GT(rows, 0);
    const std::vector<Write> writes = survey.saves.at(0);
    const Files after = files_of(db_);
    {
      open_log();
      ASSERT_FALSE(HasFatalFailure());
      std::vector<CheckFinding> findings;
      EXPECT_EQ(QM_check_form("log", findings), 0);
      close_sessions();
    }
    std::printf("%s: %d rows, %zu writes\n", text.c_str(), static_cast<int>(rows), writes.size());
    for (std::size_t k = 1; k <= writes.size(); ++k) {
      const Write& w = writes[k - 1];
      SCOPED_TRACE("killed before write " + std::to_string(k) + ": " + w.file + " at " +
                   std::to_string(w.offset));
      fresh_filled();
      const Trace t = run_traced(statements({text}), 1, k);
      ASSERT_TRUE(t.reported.empty());
      // The next opening gives the statement back: every file as before.
      open_log();
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(changed(filled_, files_of(db_)), "");
      std::vector<CheckFinding> findings;
      EXPECT_EQ(QM_check_form("log", findings), 0);
      for (const CheckFinding& f : findings) ADD_FAILURE() << f.index << ": " << f.what;
      close_sessions();
      // Run again, it does all it did, once: the files are as the survey
      // left them.
      const Trace again = run_traced(statements({text}), 0, 0);
      EXPECT_EQ(again.reported, std::vector<std::int32_t>{rows});
      EXPECT_EQ(changed(after, files_of(db_)), "");
      if (HasFailure()) return;
    }
  }
}

// A statement's journal is written before any byte of the files it covers:
// a journal entry comes before the next write of another file. With "Flush
// Writes" it also reaches the disk first: after each journal write, a sync
// of the journal comes before the next write of another file, and what a
// statement knows ahead it keeps in one sync (a single-row INSERT syncs its
// journal once). Without, nothing is synced: a kill leaves what was written
// in the system's cache, and a loss of power is "Flush Writes"' to guard.
TEST_F(KilledInAStatement, EachWriteFollowsItsImagesAndWithFlushWritesTheirSync) {
  const std::vector<std::string> texts = {"INSERT INTO log (id, grp, note) VALUES (5000, 3, 'new')",
                                          "UPDATE log SET grp = grp + 10 WHERE id <= 4",
                                          "DELETE FROM log WHERE id > 135"};
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "Flush Writes = Yes" : "Flush Writes = No");
    fresh_filled();
    const Trace t = run_traced(statements(texts, flush), 0, 0);
    if (!t.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_EQ(t.reported.size(), texts.size());
    ASSERT_GE(t.events.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      const auto journal = [](const Write& w) { return w.file.rfind("VHJ", 0) == 0; };
      bool unsynced = false;
      int syncs = 0;
      int entries = 0;
      bool file_written = false;
      for (const Write& w : t.events[i]) {
        if (journal(w)) {
          // The emptying's sync at the statement's end is not counted.
          if (w.length < 0 && unsynced) ++syncs;
          if (w.length > 0) {
            ++entries;
            EXPECT_FALSE(file_written && entries == 1) << "a file written before the statement's first entry";
          }
          unsynced = w.length >= 0;
        } else if (w.length >= 0) {
          file_written = true;
          if (flush) {
            EXPECT_FALSE(unsynced) << w.file << " at " << w.offset << " written before its image was synced";
          }
        }
      }
      std::printf("%s: %d journal entries written, %d synced\n", texts[i].c_str(), entries, syncs);
      EXPECT_GE(entries, 1);
      if (!flush) {
        EXPECT_EQ(syncs, 0);
      } else {
        EXPECT_GE(syncs, 1);
        if (i == 0) {
          EXPECT_EQ(syncs, 1);
        }
      }
    }
  }
}

TEST_F(KilledInAStatement, AnUpdateRefusedPartWayGivesBackTheRecordsItChangedBefore) {
  // In record order: 48 becomes 152 and 49 becomes 151, then 50 would be
  // 150, which another record holds (-42).
  fresh_filled();
  const Trace t = run_traced(statements({"UPDATE log SET id = 200 - id WHERE id >= 48 AND id <= 52"}), 0, 0);
  if (!t.traced) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(t.reported, std::vector<std::int32_t>{-1});
  EXPECT_EQ(changed(filled_, files_of(db_)), "");
}

// A DELETE of many rows writes the form's dictionary record once, after
// every data and index write of its deletions; killed before that write, or
// before a write halfway through the deletions, the next opening gives the
// whole DELETE back, the dictionary included, and the check (counters
// against the data file) is clean.
TEST_F(KilledInAStatement, ADeleteOfManyRowsWritesTheCountersOnceAtItsEnd) {
  const std::string text = "DELETE FROM log WHERE id > 70";
  fresh_filled();
  const Trace survey = run_traced(statements({text}), 0, 0);
  if (!survey.traced) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_EQ(survey.reported, std::vector<std::int32_t>{80});
  const std::vector<Write>& writes = survey.saves.at(0);
  std::vector<std::size_t> dictionary;  // the writes (from 1) of the dictionary
  std::size_t last_other = 0;           // the last write of a data or index file
  for (std::size_t k = 1; k <= writes.size(); ++k) {
    const std::string& file = writes[k - 1].file;
    if (file.rfind("RDRR", 0) == 0)
      dictionary.push_back(k);
    else if (file.rfind("VHJ", 0) != 0)
      last_other = k;
  }
  ASSERT_EQ(dictionary.size(), 1u) << "the counters are written once";
  EXPECT_GT(dictionary[0], last_other);
  {
    open_log();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<CheckFinding> findings;
    EXPECT_EQ(QM_check_form("log", findings), 0);
    for (const CheckFinding& f : findings) ADD_FAILURE() << f.index << ": " << f.what;
    close_sessions();
  }
  for (const std::size_t k : {last_other / 2, dictionary[0]}) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + ": " + writes[k - 1].file);
    fresh_filled();
    const Trace t = run_traced(statements({text}), 1, k);
    ASSERT_TRUE(t.reported.empty());
    open_log();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(changed(filled_, files_of(db_)), "");
    std::vector<CheckFinding> findings;
    EXPECT_EQ(QM_check_form("log", findings), 0);
    for (const CheckFinding& f : findings) ADD_FAILURE() << f.index << ": " << f.what;
    close_sessions();
  }
}

// A connection that was open before another process died in its UPDATE
// gives that UPDATE back before its own INSERT writes: the files are as if
// the INSERT had run alone.
TEST_F(KilledInAStatement, AConnectionOpenBeforeTheKillGivesTheStatementBackBeforeItWrites) {
  const std::string update = "UPDATE log SET id = id + 1000, grp = grp + 10 WHERE id <= 8";
  const std::string insert = "INSERT INTO log (id, grp, note) VALUES (7000, 1, 'later')";
  fresh_filled();
  const Trace alone = run_traced(statements({insert}), 0, 0);
  if (!alone.traced) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_EQ(alone.reported, std::vector<std::int32_t>{1});
  const Files expected = files_of(db_);
  fresh_filled();
  const Trace survey = run_traced(statements({update}), 0, 0);
  ASSERT_EQ(survey.reported, std::vector<std::int32_t>{8});
  const std::size_t middle = survey.saves.at(0).size() / 2;
  fresh_filled();
  Connection c;
  ASSERT_TRUE(c.open(connect_string(db_, de_)));
  const Trace killed = run_traced(statements({update}), 1, middle);
  EXPECT_TRUE(killed.reported.empty());
  EXPECT_FALSE(journals_in(db_).empty()) << "the killed UPDATE left its journal";
  EXPECT_EQ(c.run(insert), "ok 1");
  EXPECT_EQ(c.run("SELECT COUNT(*) FROM log WHERE id > 1000"), "1");
  c.close();
  EXPECT_EQ(changed(expected, files_of(db_)), "");
}

#endif  // __x86_64__

}  // namespace
