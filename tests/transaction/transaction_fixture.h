// What the transaction tests share: a database of two forms whose indexes
// split when a transaction adds or moves a few dozen keys, a connection
// through the driver's entry points (linked directly), and the files of the
// database directory compared as a rollback must leave them.
//
//   parts   id (4-byte integer, unique index), grp (2-byte integer,
//           duplicates index), note (text 8, fast-text index); ids 1 ..
//           150, grp id % 7, note "p<id>"
//   orders  code (text 8, unique index), part (4-byte integer, duplicates
//           index), qty (2-byte integer), the compound index "by part"
//           (part, qty); codes "o1" .. "o120", part n % 30 + 1, qty n
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maintain/form_check.h"
#include "network/network_fixture.h"
#include "write/write_fixture.h"

namespace transaction_test {

using write_test::Bytes;
using Files = std::map<std::string, Bytes>;

inline constexpr int kParts = 150;
inline constexpr int kOrders = 120;

inline SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// `network_type` 0 for mode ' ', 3 for 'S'.
inline write_test::Schema schema(std::uint8_t network_type = 0) {
  using namespace dbbuild;
  write_test::Schema s = built_test::base_schema(DictionaryVersion::V5, "Txn", 'T');
  s.network_type = network_type;
  FormDef parts;
  parts.name = "parts";
  parts.fields.push_back(field_def("id", kNumber, 4, kIndexed | kUnique));
  parts.fields.push_back(field_def("grp", kNumber, 2, kIndexed));
  parts.fields.push_back(field_def("note", kText, 8, kIndexed));
  parts.fields.back().index_type = kFastText;
  for (int id = 1; id <= kParts; ++id)
    parts.records.push_back(
        built_test::record({built_test::integer("id", id), built_test::integer("grp", id % 7),
                            built_test::text("note", "p" + std::to_string(id))}));
  s.forms.push_back(parts);
  FormDef orders;
  orders.name = "orders";
  orders.fields.push_back(field_def("code", kText, 8, kIndexed | kUnique));
  orders.fields.push_back(field_def("part", kNumber, 4, kIndexed));
  orders.fields.push_back(field_def("qty", kNumber, 2));
  CompoundIndexDef by_part;
  by_part.name = "by part";
  by_part.fields = {"part", "qty"};
  orders.compound_indexes.push_back(by_part);
  for (int n = 1; n <= kOrders; ++n)
    orders.records.push_back(
        built_test::record({built_test::text("code", "o" + std::to_string(n)),
                            built_test::integer("part", n % 30 + 1), built_test::integer("qty", n)}));
  s.forms.push_back(orders);
  return s;
}

inline std::string connect_string(const std::filesystem::path& db, const std::filesystem::path& de) {
  return "DRIVER={Varnholt};DATABASE DIRECTORY=" + db.string() +
         ";DATABASE=Txn;DATAEASE DIRECTORY=" + de.string() + ";UID=ADMIN;PWD=PW;";
}

// A connection through the driver's ODBC 2 entry points.
struct Connection {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  bool own_env = true;
  // Connects, with autocommit off when `manual`, in an environment of its
  // own or in `env`.
  bool open(const std::string& text, bool manual, SQLHENV env = nullptr) {
    own_env = env == nullptr;
    if (own_env)
      SQLAllocEnv(&henv);
    else
      henv = env;
    SQLAllocConnect(henv, &hdbc);
    SQLCHAR out[512];
    SQLSMALLINT out_length = 0;
    if (SQLDriverConnect(hdbc, nullptr, sql(text.c_str()), SQL_NTS, out, sizeof out, &out_length,
                         SQL_DRIVER_NOPROMPT) != SQL_SUCCESS)
      return false;
    if (manual && SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) != SQL_SUCCESS) return false;
    return SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS;
  }
  // SQLDisconnect's answer: "" or its diagnostic; the handles are freed
  // once it succeeded, and the connection has a statement again when it
  // did not.
  std::string close() {
    if (hstmt != nullptr) SQLFreeStmt(hstmt, SQL_DROP);
    hstmt = nullptr;
    if (SQLDisconnect(hdbc) != SQL_SUCCESS) {
      const std::string answer = state(nullptr, hdbc, nullptr);
      SQLAllocStmt(hdbc, &hstmt);
      return answer;
    }
    SQLFreeConnect(hdbc);
    if (own_env) SQLFreeEnv(henv);
    hdbc = nullptr;
    henv = nullptr;
    return "";
  }
  ~Connection() {
    if (hdbc == nullptr) return;
    end(SQL_ROLLBACK);
    close();
  }
  static std::string state(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    SQLCHAR text[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[256] = "";
    SQLSMALLINT length = 0;
    SQLError(env, dbc, stmt, text, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(text)) + " " + std::to_string(native);
  }
  // SQLTransact on the connection: "" or the diagnostic.
  std::string end(SQLUSMALLINT type) {
    return SQLTransact(henv, hdbc, type) == SQL_SUCCESS ? "" : state(nullptr, hdbc, nullptr);
  }
  // The rows of `text` as one line, rows joined by "," and columns by "|";
  // "ok <n>" for a changing statement; or the diagnostic ("S1000 -42").
  std::string run(const std::string& text) {
    std::string out;
    SQLSMALLINT columns = 0;
    if (SQLExecDirect(hstmt, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) {
      out = state(nullptr, nullptr, hstmt);
    } else if (SQLNumResultCols(hstmt, &columns), columns == 0) {
      SQLLEN count = -1;
      SQLRowCount(hstmt, &count);
      out = "ok " + std::to_string(count);
    } else {
      for (SQLRETURN rc; (rc = SQLFetch(hstmt)) != SQL_NO_DATA_FOUND;) {
        if (rc != SQL_SUCCESS) {
          out += "fetch " + state(nullptr, nullptr, hstmt);
          break;
        }
        std::string row;
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
          char value[32] = "";
          SQLLEN length = 0;
          SQLGetData(hstmt, column, SQL_C_CHAR, value, sizeof value, &length);
          row += (column > 1 ? "|" : "") + std::string(length == SQL_NULL_DATA ? "NULL" : value);
        }
        out += (out.empty() ? "" : ",") + row;
      }
    }
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return out;
  }
};

// What the application reads of both forms: every row through each index
// and in record order, one line per read.
inline std::vector<std::string> contents(Connection& c) {
  return {c.run("SELECT id, grp, note FROM parts"),
          c.run("SELECT id FROM parts WHERE id > 0"),
          c.run("SELECT grp, id FROM parts WHERE grp >= 0"),
          c.run("SELECT code, part, qty FROM orders"),
          c.run("SELECT code FROM orders WHERE code > ''"),
          c.run("SELECT part, code FROM orders WHERE part > 0")};
}

inline bool is_journal(const std::string& name) { return name.rfind("VHJ", 0) == 0; }
// B.Inn, B.Mnn: a field index's or a compound index's file.
inline bool is_index(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.size() == dot + 4 && (name[dot + 1] == 'I' || name[dot + 1] == 'M');
}

// Every file of `directory` by name but the undo journals.
inline Files files_of(const std::filesystem::path& directory) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (is_journal(name)) continue;
    const std::string bytes = engine_test::read_file(entry.path());
    files[name] = Bytes(bytes.begin(), bytes.end());
  }
  return files;
}

inline std::vector<std::string> journals_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (is_journal(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

// The files of `after` that are not as in `before` (new, gone, or other
// bytes), by name; "" when all are. An index file may be longer than it
// was, its own bytes as they were: the blocks a split appended and the
// rollback left, which its control record no longer reaches.
inline std::string changed(const Files& before, const Files& after) {
  std::string out;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      out += " " + name + " (new)";
    } else if (was->second != bytes) {
      const Bytes& old = was->second;
      const bool tail_only =
          is_index(name) && bytes.size() > old.size() && std::equal(old.begin(), old.end(), bytes.begin());
      if (!tail_only) out += " " + name;
    }
  }
  for (const auto& [name, bytes] : before)
    if (after.count(name) == 0) out += " " + name + " (gone)";
  return out;
}

// The files whose bytes differ, strictly (no index tail allowed).
inline std::string differ(const Files& a, const Files& b) {
  std::string out;
  for (const auto& [name, bytes] : b) {
    const auto other = a.find(name);
    if (other == a.end() || other->second != bytes) out += " " + name;
  }
  for (const auto& [name, bytes] : a)
    if (b.count(name) == 0) out += " " + name + " (gone)";
  return out;
}

// The transaction tests' database, on the builder's files kept aside.
class TransactionTest : public write_test::WriteTest {
 protected:
  explicit TransactionTest(std::uint8_t network_type = 0) : network_type_(network_type) {}
  void SetUp() override {
    WriteTest::SetUp();
    prepare(schema(network_type_));
  }
  std::string connect() const { return connect_string(db_, de_); }
  // The prepared files in place again, no session open, and in mode 'S'
  // the network file with every slot free.
  void fresh() {
    copy_pristine();
    if (network_type_ != 0)
      network_test::write_file(de_ / "DENETWRK.OVL", network_test::Bytes(network_test::kFileSize, 0));
  }

  // What `varnholt-maintain check` finds in the database as its files lie
  // now, one line each; "" when nothing.
  std::string check() {
    open_as_is();
    if (HasFatalFailure()) return "not opened";
    std::vector<CheckFinding> findings;
    const std::int32_t rc = QM_check_database(findings);
    std::string out = rc < 0 ? "check failed " + std::to_string(rc) + ";" : "";
    for (const CheckFinding& f : findings) out += f.form + " " + f.index + ": " + f.what + ";";
    close_all();
    return out;
  }

  const std::uint8_t network_type_;
};

}  // namespace transaction_test
