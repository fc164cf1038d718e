// Writing beside another DataEase user, played by a process of its own
// (other_user.h) that takes DataEase's locks at DataEase's byte offsets, as
// computed here from the files the builder wrote: the lock segments from
// ZTERMDEF, the form's record number and record length from the dictionary.
// While the other user holds a lock that a writing path needs, INSERT,
// UPDATE and DELETE through the driver's entry points (linked directly)
// fail with the engine's code and change no byte of the data file, the
// index files, the dictionary or the network file; once the other user
// lets go, the same statement goes through. In mode ' ' (DataEase without
// a network takes no locks) the same locks stop nothing. Registration in
// the network file meets the other user's slots and registration bytes.
//
// The clock is the tests' own: the driver's waits (the gate, the retried
// read of a locked record, the registration bytes) pass without real time,
// and the time the driver waited is measured on it.
#include "other_user/other_user.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "network/network_fixture.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace {

using other_user_test::OtherUser;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::string>;

constexpr char kLetter = 'U';
constexpr int kOtherSlot = 0;                 // the other user's slot: its lock instance
constexpr const char* kOtherName = "DEUSER";  // its machine name
constexpr std::int64_t kRecord = 2;           // the record of k = 3 (records are written in order)

// The form "items": k (2-byte integer, indexed), name (text 20), qty (4-byte
// integer), code (text 6, unique and indexed); k = 1 .. 8, code "C<k>", qty
// k x 10. Network type 3 makes the network mode 'S', 0 mode ' '.
dbbuild::Schema schema(std::uint8_t network_type) {
  using namespace dbbuild;
  Schema s;
  s.database_name = "Other";
  s.letter = kLetter;
  s.network_type = network_type;
  s.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
  FormDef items;
  items.name = "items";
  items.fields.push_back(field_def("k", kNumber, 2, kIndexed));
  items.fields.push_back(field_def("name", kText, 20));
  items.fields.push_back(field_def("qty", kNumber, 4));
  items.fields.push_back(field_def("code", kText, 6, kIndexed | kUnique));
  for (int k = 1; k <= 8; ++k) {
    Record r;
    r.values = {{"k", Value::of_integer(k)},
                {"name", Value::of_text("n" + std::to_string(k))},
                {"qty", Value::of_integer(k * 10)},
                {"code", Value::of_text("C" + std::to_string(k))}};
    items.records.push_back(r);
  }
  s.forms.push_back(items);
  return s;
}
// The field number of "code": its index's lock number.
constexpr std::int64_t kCodeLockNumber = 3;

std::filesystem::path net_db() { return test_util::DriverManagerFixture::root() / "net"; }
std::filesystem::path net_de() { return test_util::DriverManagerFixture::root() / "net_de"; }
std::filesystem::path local_db() { return test_util::DriverManagerFixture::root() / "local"; }
std::filesystem::path local_de() { return test_util::DriverManagerFixture::root() / "local_de"; }

class Databases : public test_util::DriverManagerFixture {
 public:
  Databases() : DriverManagerFixture("varnholt-other-user", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\nLock Timeout = 1\n";
  }
  std::string data_sources(const std::filesystem::path&) const override {
    return test_util::data_source("Net", net_db().string(), "Other", net_de().string()) +
           test_util::data_source("Local", local_db().string(), "Other", local_de().string());
  }
};
const auto* const kDatabases = ::testing::AddGlobalTestEnvironment(new Databases);

// ---- The clock --------------------------------------------------------------
std::atomic<std::uint64_t> g_now{1'000'000};
// Called at every sleep of the driver with the time slept so far since it
// was set.
std::function<void(std::uint64_t)> g_on_sleep;
std::uint64_t g_slept_since = 0;
std::uint64_t fake_tick() { return g_now; }
void fake_sleep(unsigned milliseconds) {
  g_now += milliseconds;
  if (g_on_sleep) g_on_sleep(g_now - g_slept_since);
}

// ---- Where DataEase's locks lie ---------------------------------------------
std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// What the lock offsets are made of, read from the files.
struct Layout {
  // ZTERMDEF (language 3: ZTERMDEF.DBZ), six 32-bit numbers at 536.
  std::int64_t record_segment = 0, highest = 0, definition = 0, reorg = 0, add = 0, index = 0;
  // The dictionary (version 5 records): record 0's length at 28 is the
  // dictionary record length; the form's record holds its name at 3, its
  // record length at 28 and its data file name at 40.
  std::int64_t n = -1;                 // the form's record number in the dictionary
  std::int64_t dictionary_length = 0;  // D
  std::int64_t record_length = 0;      // L
  std::string data_file;
};

Layout read_layout(const std::filesystem::path& db, const std::filesystem::path& de) {
  Layout l;
  const Bytes z = network_test::read_file(de / "ZTERMDEF.DBZ");
  if (z.size() < 560) return l;
  std::int64_t* segments[] = {&l.record_segment, &l.highest, &l.definition, &l.reorg, &l.add, &l.index};
  for (std::size_t i = 0; i < 6; ++i) *segments[i] = le32_at(z, 536 + 4 * i);
  const Bytes d = network_test::read_file(db / (std::string("RDRR") + kLetter + "AAA.DBM"));
  if (d.size() < 74) return l;
  l.dictionary_length = le16_at(d, 28);
  const auto D = static_cast<std::size_t>(l.dictionary_length);
  for (std::size_t at = D; D > 0 && at + D <= d.size(); at += D) {
    const auto text = [&](std::size_t offset, std::size_t most) {
      const char* at_text = reinterpret_cast<const char*>(d.data() + at + offset);
      return std::string(at_text, strnlen(at_text, most));
    };
    if (text(3, 21) != "items") continue;
    l.n = static_cast<std::int64_t>(at / D);
    l.record_length = le16_at(d, at + 28);
    l.data_file = text(40, 12);
  }
  return l;
}

// The files a lock lies on.
enum class File { Data, Shadow, Dictionary };
std::string file_name(File f, const Layout& l) {
  switch (f) {
    case File::Data:
      return l.data_file;
    case File::Shadow:
      return std::string("RDRF") + kLetter + "AAA.LAN";
    case File::Dictionary:
      return std::string("RDRR") + kLetter + "AAA.DBM";
  }
  return "";
}

// One byte range the other user holds.
struct Range {
  File file;
  std::int64_t (*offset)(const Layout&);
  std::int64_t (*length)(const Layout&);
};
std::int64_t one(const Layout&) { return 1; }
std::int64_t segment(const Layout&) { return 128; }

// The other user's locks (instance kOtherSlot), as DataEase places them.
const Range kSharedRecord{File::Data,
                          [](const Layout& l) { return l.record_segment + kRecord * 128 + kOtherSlot; }, one};
const Range kRecordBytes{File::Data, [](const Layout& l) { return kRecord * l.record_length; },
                         [](const Layout& l) { return l.record_length; }};
const Range kRecordSegment{File::Data, [](const Layout& l) { return l.record_segment + kRecord * 128; },
                           segment};
const Range kFormExclusive{File::Data, [](const Layout&) { return std::int64_t{0}; },
                           [](const Layout& l) { return l.highest; }};
const Range kFormShared{File::Data, [](const Layout& l) { return l.highest + kOtherSlot; }, one};
const Range kAddRecord{File::Shadow, [](const Layout& l) { return l.add + l.n * 128; }, segment};
const Range kCodeIndex{
    File::Shadow, [](const Layout& l) { return l.index + l.n * 32768 + kCodeLockNumber * 128; }, segment};
const Range kCodeIndexShared{
    File::Shadow, [](const Layout& l) { return l.index + l.n * 32768 + kCodeLockNumber * 128 + kOtherSlot; },
    one};
const Range kControlBytes{File::Dictionary, [](const Layout& l) { return l.n * l.dictionary_length; },
                          [](const Layout& l) { return l.dictionary_length; }};
const Range kControlSegment{File::Dictionary, [](const Layout& l) { return l.record_segment + l.n * 128; },
                            segment};
const Range kGate{File::Shadow, [](const Layout& l) { return l.record_segment - 1; }, one};
const Range kReorganisation{File::Shadow, [](const Layout& l) { return l.reorg + l.n * 128; }, segment};
const Range kDefinition{File::Shadow, [](const Layout& l) { return l.definition + l.n * 128; }, segment};

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// "SQLSTATE native" of the first diagnostic of a handle.
std::string diagnostic(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLCHAR message[512] = "";
  SQLSMALLINT length = 0;
  SQLError(henv, hdbc, hstmt, state, &native, message, sizeof message, &length);
  return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native);
}

class OtherUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DEPATH");
    for (const auto& [dir, de, type] :
         {std::tuple{net_db(), net_de(), 3}, std::tuple{local_db(), local_de(), 0}}) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      std::filesystem::remove_all(de, ignored);
      std::string error;
      ASSERT_EQ(
          dbbuild::write_database(schema(static_cast<std::uint8_t>(type)), dir.string(), de.string(), &error),
          dbbuild::kBuildOk)
          << error;
      // DataEase's shadow dictionary, on which it places most of its locks.
      std::ofstream(dir / (std::string("RDRF") + kLetter + "AAA.LAN")).put('\0');
    }
    network_test::write_file(network_file(), Bytes(network_test::kFileSize, 0));
    layout_ = read_layout(net_db(), net_de());
    ASSERT_GE(layout_.n, 1);
    ASSERT_GT(layout_.record_length, 0);
    platform::clock_set_for_testing(fake_tick, fake_sleep);
    // The other user starts before this process opens any of the files,
    // and works in network mode: registered in slot 0, the network file
    // held open (so that the driver does not find it unused and reset it).
    other_ = std::make_unique<OtherUser>();
    ASSERT_TRUE(other_->running());
    ASSERT_EQ(other_->open(network_file()), "ok");
    ASSERT_EQ(other_->register_machine(network_file(), kOtherSlot, kOtherName), "ok");
  }
  void TearDown() override {
    disconnect();
    other_.reset();
    g_on_sleep = nullptr;
    platform::clock_set_for_testing(nullptr, nullptr);
  }

  static std::filesystem::path network_file() { return net_de() / "DENETWRK.OVL"; }

  void connect(const char* dsn) {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql(dsn), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS)
        << diagnostic(henv_, hdbc_, nullptr);
  }
  void disconnect() {
    if (hdbc_ != nullptr) {
      SQLDisconnect(hdbc_);
      SQLFreeConnect(hdbc_);
    }
    hdbc_ = nullptr;
    if (henv_ != nullptr) SQLFreeEnv(henv_);
    henv_ = nullptr;
  }

  // Runs `text` on a statement of its own, dropped afterwards (which
  // closes the forms it opened and gives their locks back). The rows of a
  // SELECT, columns joined by "|"; "ok <row count>" for a changing
  // statement; or "SQLSTATE native" of the failure, at execution or fetch.
  Rows execute(const char* text) {
    SQLHSTMT hstmt = nullptr;
    if (SQLAllocStmt(hdbc_, &hstmt) != SQL_SUCCESS)
      return {"SQLAllocStmt " + diagnostic(nullptr, hdbc_, nullptr)};
    Rows rows;
    SQLSMALLINT columns = 0;
    if (SQLExecDirect(hstmt, sql(text), SQL_NTS) != SQL_SUCCESS) {
      rows = {diagnostic(nullptr, nullptr, hstmt)};
    } else if (SQLNumResultCols(hstmt, &columns), columns == 0) {
      SQLLEN count = -2;
      SQLRowCount(hstmt, &count);
      rows = {"ok " + std::to_string(count)};
    } else {
      for (SQLRETURN rc; (rc = SQLFetch(hstmt)) != SQL_NO_DATA_FOUND;) {
        if (rc != SQL_SUCCESS) {
          rows = {diagnostic(nullptr, nullptr, hstmt)};
          break;
        }
        std::string row;
        for (SQLUSMALLINT icol = 1; icol <= columns; ++icol) {
          char buffer[64] = "";
          SQLLEN length = 0;
          SQLGetData(hstmt, icol, SQL_C_CHAR, buffer, sizeof buffer, &length);
          row += (icol > 1 ? "|" : "") + std::string(length == SQL_NULL_DATA ? "NULL" : buffer);
        }
        rows.push_back(row);
      }
    }
    SQLFreeStmt(hstmt, SQL_DROP);
    return rows;
  }
  // The one line of a changing statement or a single-row SELECT.
  std::string run(const char* text) {
    const Rows rows = execute(text);
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }

  // Every file of the database but the shadow dictionary (which carries
  // locks only), and the network file.
  static std::map<std::string, Bytes> files(const std::filesystem::path& db) {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(db)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("RDRF", 0) == 0) continue;
      out[name] = network_test::read_file(entry.path());
    }
    out["DENETWRK.OVL"] = network_test::read_file(network_file());
    return out;
  }

  std::string hold(const std::filesystem::path& db, const std::vector<Range>& ranges) {
    for (const Range& r : ranges) {
      const std::string answer =
          other_->lock(db / file_name(r.file, layout_), r.offset(layout_), r.length(layout_));
      if (answer != "ok") return answer;
    }
    return "ok";
  }
  std::string let_go(const std::filesystem::path& db, const std::vector<Range>& ranges) {
    for (const Range& r : ranges) {
      const std::string answer =
          other_->unlock(db / file_name(r.file, layout_), r.offset(layout_), r.length(layout_));
      if (answer != "ok") return answer;
    }
    return "ok";
  }

  std::unique_ptr<OtherUser> other_;
  Layout layout_;
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
};

TEST_F(OtherUserTest, TheLayoutIsTheBuildersDefault) {
  // The offsets below are computed from what the files hold; this shows
  // they hold what the builder was asked for.
  const auto& z = dbbuild::ZtermdefSettings{}.lock_segments;
  EXPECT_EQ((std::vector<std::int64_t>{layout_.record_segment, layout_.highest, layout_.definition,
                                       layout_.reorg, layout_.add, layout_.index}),
            (std::vector<std::int64_t>(z.begin(), z.end())));
  EXPECT_EQ(layout_.n, 3);  // after the database record, "Users" and "Configuration"
  EXPECT_EQ(layout_.data_file, std::string("ITEM") + kLetter + "AAA.DBM");
}

// ---- Each writing path against each lock --------------------------------------
// What a statement meets while the other user holds the ranges: its native
// code (0: it goes ahead) and how long the driver waited first.
struct Outcome {
  int code;
  std::uint64_t waited;
};
constexpr Outcome kGoesAhead{0, 0};
// A lock the driver cannot have: refused at once.
constexpr Outcome kLockRefused{-63, 0};
// The gate: tried every 100 ms while no more than the lock timeout (1 s)
// has passed.
constexpr Outcome kGateRefused{-63, 1100};
// A read that meets bytes the other user holds: 20 attempts a second
// apart, then Record Locked.
constexpr Outcome kReadRefused{-62, 19000};
// A write that meets them: Record Locked at once.
constexpr Outcome kWriteRefused{-62, 0};

struct LockCase {
  const char* name;
  std::vector<Range> held;
  Outcome select, update, erase, insert;
};

const LockCase kLockCases[] = {
    // DataEase viewing record 2 under a shared record lock: the driver's
    // exclusive record lock cannot be had; a new record is not record 2.
    {"SharedRecordLock", {kSharedRecord}, kGoesAhead, kLockRefused, kLockRefused, kGoesAhead},
    // DataEase changing record 2: its bytes and its segment. Reading the
    // record meets the locked bytes.
    {"ExclusiveRecordLock",
     {kRecordBytes, kRecordSegment},
     kReadRefused,
     kReadRefused,
     kReadRefused,
     kGoesAhead},
    // DataEase's form lock at level 2: every record byte. Reads and writes
    // of the data file are refused.
    {"ExclusiveFormLock", {kFormExclusive}, kReadRefused, kReadRefused, kReadRefused, kWriteRefused},
    // Its form lock at level 1: the shared byte lies in the guard range
    // that every exclusive record lock takes for a moment, so records are
    // neither modified nor deleted; saving takes no exclusive record lock.
    {"SharedFormLock", {kFormShared}, kGoesAhead, kLockRefused, kLockRefused, kGoesAhead},
    // DataEase adding a record: only saving takes the add-record lock.
    {"AddRecordLock", {kAddRecord}, kGoesAhead, kGoesAhead, kGoesAhead, kLockRefused},
    // DataEase changing the code index, or reading it under its shared
    // lock: every write locks every index exclusively; reads take no lock.
    {"ExclusiveIndexLock", {kCodeIndex}, kGoesAhead, kLockRefused, kLockRefused, kLockRefused},
    {"SharedIndexLock", {kCodeIndexShared}, kGoesAhead, kLockRefused, kLockRefused, kLockRefused},
    // DataEase updating the form's record in the dictionary: the record's
    // bytes and its segment. Opening the form reads that record.
    {"FormControlRecordLock",
     {kControlBytes, kControlSegment},
     kReadRefused,
     kReadRefused,
     kReadRefused,
     kReadRefused},
    // Opening a form takes the reorganisation and definition locks through
    // the gate: while another user holds the gate, or reorganises the
    // form, or changes its definition, no statement on the form runs.
    {"Gate", {kGate}, kGateRefused, kGateRefused, kGateRefused, kGateRefused},
    {"Reorganisation", {kReorganisation}, kLockRefused, kLockRefused, kLockRefused, kLockRefused},
    {"Definition", {kDefinition}, kLockRefused, kLockRefused, kLockRefused, kLockRefused},
};

// Cases are named in test output by their name.
[[maybe_unused]] void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class WritingPaths : public OtherUserTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(WritingPaths, FailWithTheirCodeAndWriteNothingUntilTheOtherUserLetsGo) {
  const LockCase& c = GetParam();
  connect("Net");
  if (HasFatalFailure()) return;
  // Each statement works on the database the one before left.
  const struct {
    const char* text;
    Outcome expected;
    const char* succeeds;  // its result when it goes through
    const char* check;     // a SELECT that shows its effect
    Rows after;
  } kStatements[] = {
      {"SELECT COUNT(*) FROM items", c.select, "8", "SELECT COUNT(*) FROM items", Rows{"8"}},
      {"UPDATE items SET qty = 999 WHERE k = 3", c.update, "ok 1", "SELECT qty FROM items WHERE k = 3",
       Rows{"999"}},
      {"DELETE FROM items WHERE k = 3", c.erase, "ok 1", "SELECT k FROM items WHERE k <= 4",
       Rows{"1", "2", "4"}},
      {"INSERT INTO items (k, name, qty, code) VALUES (20, 'new', 200, 'X20')", c.insert, "ok 1",
       "SELECT k, qty FROM items WHERE code = 'X20'", Rows{"20|200"}},
  };
  for (const auto& s : kStatements) {
    SCOPED_TRACE(s.text);
    const std::map<std::string, Bytes> before = files(net_db());
    ASSERT_EQ(hold(net_db(), c.held), "ok");
    const std::uint64_t start = g_now;
    const std::string held_result = run(s.text);
    const std::uint64_t waited = g_now - start;
    if (s.expected.code == 0) {
      EXPECT_EQ(held_result, s.succeeds);
    } else {
      EXPECT_EQ(held_result, "S1000 " + std::to_string(s.expected.code));
      EXPECT_TRUE(files(net_db()) == before) << "a file changed";
    }
    EXPECT_EQ(waited, s.expected.waited);
    std::printf("%-22s %-28.28s %-10s waited %5llu ms\n", c.name, s.text, held_result.c_str(),
                static_cast<unsigned long long>(waited));
    ASSERT_EQ(let_go(net_db(), c.held), "ok");
    if (s.expected.code != 0) {
      EXPECT_EQ(run(s.text), s.succeeds);
    }
    EXPECT_EQ(execute(s.check), s.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Locks, WritingPaths, ::testing::ValuesIn(kLockCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OtherUserTest, AFormOpenInTheDriverKeepsTheOtherUserFromReorganisingIt) {
  // A statement with the form open holds the shared bytes of its
  // reorganisation and definition locks, as a DataEase user does.
  connect("Net");
  if (HasFatalFailure()) return;
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(hstmt, sql("SELECT k FROM items"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(hold(net_db(), {kReorganisation}), "refused LockConflict");
  EXPECT_EQ(hold(net_db(), {kDefinition}), "refused LockConflict");
  EXPECT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(hold(net_db(), {kReorganisation, kDefinition}), "ok");
  EXPECT_EQ(let_go(net_db(), {kReorganisation, kDefinition}), "ok");
}

// varnholt-maintain run on data source `dsn` as ALICE: its exit status and
// what it wrote.
std::pair<int, std::string> maintain(const std::string& arguments) {
  setenv("VARNHOLT_PASSWORD", "WONDER", 1);
  const std::string command = std::string(VARNHOLT_MAINTAIN) + " -q -u ALICE " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(OtherUserTest, AFormTheOtherUserHasOpenIsNotReorganisedOrPurged) {
  // A DataEase user with the form open holds its byte of the form's
  // reorganisation segment.
  const Range shared_reorganisation{File::Shadow,
                                    [](const Layout& l) { return l.reorg + l.n * 128 + kOtherSlot; }, one};
  ASSERT_EQ(hold(net_db(), {shared_reorganisation}), "ok");
  const std::map<std::string, Bytes> before = files(net_db());
  for (const char* job : {"reorganize Net items", "reorganize-index Net items code", "purge Net items"}) {
    const auto [status, out] = maintain(job);
    EXPECT_EQ(status, 1) << job << ": " << out;
    EXPECT_NE(out.find("Possible Deadlock (-63"), std::string::npos) << job << ": " << out;
  }
  EXPECT_EQ(files(net_db()), before);
  // Once it closes the form, the reorganisation goes ahead.
  ASSERT_EQ(let_go(net_db(), {shared_reorganisation}), "ok");
  const auto [status, out] = maintain("reorganize Net items");
  EXPECT_EQ(status, 0) << out;
  connect("Net");
  if (HasFatalFailure()) return;
  EXPECT_EQ(run("SELECT COUNT(*) FROM items WHERE code = 'C5'"), "1");
}

TEST_F(OtherUserTest, InModeBlankTheSameLocksStopNothing) {
  // DataEase in single-user mode takes no locks, and neither does the
  // driver then: the other user's record, index, add-record and gate
  // locks lie beyond the data, where no read or write of the driver goes.
  connect("Local");
  if (HasFatalFailure()) return;
  const std::vector<Range> held = {kSharedRecord,   kCodeIndex, kAddRecord,
                                   kControlSegment, kGate,      kReorganisation};
  ASSERT_EQ(hold(local_db(), held), "ok");
  const std::uint64_t start = g_now;
  EXPECT_EQ(run("UPDATE items SET qty = 999 WHERE k = 3"), "ok 1");
  EXPECT_EQ(run("DELETE FROM items WHERE k = 4"), "ok 1");
  EXPECT_EQ(run("INSERT INTO items (k, name, qty, code) VALUES (20, 'new', 200, 'X20')"), "ok 1");
  EXPECT_EQ(g_now - start, 0u) << "the driver waited";
  EXPECT_EQ(execute("SELECT k, qty FROM items WHERE k >= 3 AND k <= 20"),
            (Rows{"3|999", "5|50", "6|60", "7|70", "8|80", "20|200"}));
  EXPECT_EQ(let_go(local_db(), held), "ok");
}

// ---- The gate's wait -----------------------------------------------------------
TEST_F(OtherUserTest, TheGateIsWaitedForUpToTheLockTimeout) {
  connect("Net");
  if (HasFatalFailure()) return;
  ASSERT_EQ(hold(net_db(), {kGate}), "ok");
  // Not let go: the driver tries every 100 ms for the lock timeout (1 s).
  std::uint64_t start = g_now;
  EXPECT_EQ(run("UPDATE items SET qty = 1 WHERE k = 1"), "S1000 -63");
  EXPECT_GE(g_now - start, 1000u);
  EXPECT_LE(g_now - start, 1100u);
  // Let go after 300 ms of the driver's waiting: the statement goes on.
  g_slept_since = g_now;
  bool let = false;
  g_on_sleep = [&](std::uint64_t slept) {
    if (slept >= 300 && !let) let = let_go(net_db(), {kGate}) == "ok";
  };
  start = g_now;
  EXPECT_EQ(run("UPDATE items SET qty = 1 WHERE k = 1"), "ok 1");
  g_on_sleep = nullptr;
  EXPECT_TRUE(let);
  EXPECT_GE(g_now - start, 300u);
  EXPECT_LT(g_now - start, 1000u);
  EXPECT_EQ(execute("SELECT qty FROM items WHERE k = 1"), Rows{"1"});
}

// ---- Connecting beside the other user ---------------------------------------
class Connecting : public OtherUserTest {
 protected:
  // SQLConnect of a new connection handle of the environment: "ok" or the
  // diagnostic.
  std::string connect_another(SQLHDBC& hdbc) {
    if (hdbc == nullptr && SQLAllocConnect(henv_, &hdbc) != SQL_SUCCESS) return "no handle";
    if (SQLConnect(hdbc, sql("Net"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS) != SQL_SUCCESS)
      return diagnostic(nullptr, hdbc, nullptr);
    return "ok";
  }
  static std::vector<std::string> names() {
    return network_test::names_in(network_test::read_file(network_file()));
  }
  static int count() { return network_test::read_file(network_file())[network_test::kCount]; }
};

TEST_F(Connecting, ANameOfThisDriverWhoseProcessLivesIsPassedOver) {
  // A name this driver would take first ("Quenmark", process number 00,
  // connection 1, the connection itself), of a live process: it holds the
  // lock byte of number 00 (at 4 GiB + 0 of the network file). The driver
  // takes another process number.
  ASSERT_EQ(other_->register_machine(network_file(), 1, "Quenmark-00-001-0000"), "ok");
  ASSERT_EQ(other_->lock(network_file(), std::int64_t{1} << 32, 1), "ok");
  connect("Net");
  if (HasFatalFailure()) return;
  const std::vector<std::string> in_use = names();
  ASSERT_EQ(in_use.size(), 4u);
  EXPECT_EQ(in_use[0], kOtherName);
  EXPECT_EQ(in_use[1], "Quenmark-00-001-0000");
  EXPECT_EQ(in_use[2].substr(0, 9), "Quenmark-");
  EXPECT_NE(in_use[2].substr(9, 2), "00");
  EXPECT_EQ(in_use[2].substr(11), "-001-0000");
  EXPECT_EQ(in_use[3], in_use[2].substr(0, 16) + "0001");  // the statement the opening uses
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(run("UPDATE items SET qty = 1 WHERE k = 1"), "ok 1");
}

TEST_F(Connecting, ASlotLeftByAProcessOfThisDriverThatEndedIsReclaimed) {
  // The same name, left by a process that ended without deregistering:
  // nobody holds number 00, so the slot is freed and the driver may take
  // the number and the slot again.
  ASSERT_EQ(other_->register_machine(network_file(), 1, "Quenmark-00-001-0000"), "ok");
  connect("Net");
  if (HasFatalFailure()) return;
  const std::vector<std::string> in_use = names();
  ASSERT_EQ(in_use.size(), 3u);
  EXPECT_EQ(in_use[0], kOtherName);
  EXPECT_EQ(in_use[1], "Quenmark-00-001-0000");  // this connection's, anew
  EXPECT_EQ(in_use[2], "Quenmark-00-001-0001");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(run("UPDATE items SET qty = 1 WHERE k = 1"), "ok 1");
}

TEST_F(Connecting, TheNameOfTheNextConnectionTakenMeanwhileIsRefusedWith60) {
  connect("Net");
  if (HasFatalFailure()) return;
  const std::vector<std::string> first = names();
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(first[1].substr(11), "-001-0000");
  // The environment keeps its process number: its next connection (2)
  // will register "Quenmark-nn-002-0000". The other user takes that name.
  const std::string taken = first[1].substr(0, 12) + "002-0000";
  ASSERT_EQ(other_->register_machine(network_file(), 10, taken), "ok");
  const Bytes before = network_test::read_file(network_file());
  SQLHDBC second = nullptr;
  EXPECT_EQ(connect_another(second), "S1000 -60");
  EXPECT_EQ(network_test::read_file(network_file()), before) << "the refused connection left a slot";
  // Again while the name is still taken: the connection's instance stays.
  EXPECT_EQ(connect_another(second), "S1000 -60");
  ASSERT_EQ(other_->deregister(network_file(), 10), "ok");
  EXPECT_EQ(connect_another(second), "ok");
  const std::vector<std::string> now = names();
  EXPECT_TRUE(std::find(now.begin(), now.end(), taken) != now.end()) << "the second connection's own name";
  SQLDisconnect(second);
  SQLFreeConnect(second);
}

TEST_F(Connecting, TheNameOfTheNextStatementTakenMeanwhileIsRefusedWith60) {
  connect("Net");
  if (HasFatalFailure()) return;
  const std::vector<std::string> first = names();
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(first[2].substr(11), "-001-0001");
  const std::string taken = first[2].substr(0, 16) + "0002";
  ASSERT_EQ(other_->register_machine(network_file(), 10, taken), "ok");
  const Bytes before = network_test::read_file(network_file());
  SQLHSTMT second = nullptr;
  EXPECT_EQ(SQLAllocStmt(hdbc_, &second), SQL_ERROR);
  EXPECT_EQ(diagnostic(nullptr, hdbc_, nullptr), "S1000 -60");
  EXPECT_EQ(network_test::read_file(network_file()), before);
  // The refused statement used up its instance number: the next one is
  // statement 3, whose name is free.
  ASSERT_EQ(SQLAllocStmt(hdbc_, &second), SQL_SUCCESS);
  const std::vector<std::string> now = names();
  EXPECT_TRUE(std::find(now.begin(), now.end(), first[2].substr(0, 16) + "0003") != now.end());
  SQLFreeStmt(second, SQL_DROP);
  ASSERT_EQ(other_->deregister(network_file(), 10), "ok");
}

TEST_F(Connecting, TheRegistrationBytesHeldRefuseConnectionsAndStatements) {
  connect("Net");
  if (HasFatalFailure()) return;
  const Bytes before = network_test::read_file(network_file());
  ASSERT_EQ(other_->lock(network_file(), network_test::kRegistrationBytes, 2), "ok");
  std::uint64_t start = g_now;
  SQLHSTMT second = nullptr;
  EXPECT_EQ(SQLAllocStmt(hdbc_, &second), SQL_ERROR);
  EXPECT_EQ(diagnostic(nullptr, hdbc_, nullptr), "S1000 -63");
  EXPECT_GE(g_now - start, 1000u);  // tried for the lock timeout
  SQLHDBC another = nullptr;
  EXPECT_EQ(connect_another(another), "S1000 -63");
  EXPECT_EQ(network_test::read_file(network_file()), before);
  ASSERT_EQ(other_->unlock(network_file(), network_test::kRegistrationBytes, 2), "ok");
  EXPECT_EQ(SQLAllocStmt(hdbc_, &second), SQL_SUCCESS);
  EXPECT_EQ(connect_another(another), "ok");
  EXPECT_EQ(names().size(), 6u);
  SQLFreeStmt(second, SQL_DROP);
  SQLDisconnect(another);
  SQLFreeConnect(another);
}

TEST_F(Connecting, TheGateHeldRefusesTheDatabaseOpening) {
  // Opening the database takes the database lock through the gate.
  ASSERT_EQ(hold(net_db(), {kGate}), "ok");
  ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
  const Bytes before = network_test::read_file(network_file());
  EXPECT_EQ(connect_another(hdbc_), "S1000 -63");
  EXPECT_EQ(network_test::read_file(network_file()), before) << "the refused opening left its slots";
  ASSERT_EQ(let_go(net_db(), {kGate}), "ok");
  EXPECT_EQ(connect_another(hdbc_), "ok");
  EXPECT_EQ(run("UPDATE items SET qty = 1 WHERE k = 1"), "ok 1");
}

}  // namespace
