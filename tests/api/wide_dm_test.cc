// A Unicode application through the real unixODBC Driver Manager: the W
// calls reach the driver as they are (UTF-16, lengths in characters), its
// text is converted to and from the DataEase code page, and a text cut to
// the caller's buffer ends at a whole character with 01004 and the whole
// length in characters (in bytes for SQLGetInfoW and SQLColAttributeW).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "api/api_database.h"
#include "api/api_fixture.h"

namespace {

// Sends UTF-16 through the W calls and checks both the text that comes back and the length
// reported with it. wide() makes the input from UTF-8 literals and text_of() turns an output
// buffer into a string to compare; WideCalls gives each test its own connection and statement. The
// tests on cutting mostly read a value whole first, then again into a buffer that is too small,
// where the text gets shorter and the length must not. The database is a global environment shared
// by the tests, so a row that is stored is deleted again.
const auto* const kDatabase =
    ::testing::AddGlobalTestEnvironment(new api_test::ApiDatabase("varnholt-wide-dm", VARNHOLT_LIBRARY));

// UTF-16 of a UTF-8 literal (the characters used here are all below U+10000).
std::vector<SQLWCHAR> wide(const std::string& utf8) {
  // The lead byte tells how many bytes make the character, and the payload bits are put together
  // from there. The bytes C3 B6 give (3 << 6) | 0x36 = 0xF6, and E2 82 AC give (2 << 12) | (2 <<
  // 6) | 0x2C = 0x20AC. The text must be whole, well-formed UTF-8, as the following bytes are
  // taken without a check.
  std::vector<SQLWCHAR> out;
  for (std::size_t i = 0; i < utf8.size();) {
    // Goes through unsigned char because plain char may be signed: 0xC3 would turn negative,
    // become a huge unsigned number and pass for a three-byte lead.
    auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(utf8[at])); };
    const unsigned c = byte(i);
    unsigned code = c;
    std::size_t n = 1;
    // Tested before 0xC0, since a three-byte lead such as 0xE2 is above both limits.
    if (c >= 0xE0) {
      code = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0) {
      code = ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
      n = 2;
    }
    out.push_back(static_cast<SQLWCHAR>(code));
    i += n;
  }
  // The terminator lets the result be passed with SQL_NTS. It also makes the vector one longer
  // than the text, so its size is not the character count.
  out.push_back(0);
  return out;
}

// Reads up to the first zero unit, so the buffer has to be terminated. A comparison therefore also
// checks where the driver put the terminator, whatever lies behind it.
std::u16string text_of(const SQLWCHAR* units) {
  std::u16string out;
  for (; *units != 0; ++units) out.push_back(static_cast<char16_t>(*units));
  return out;
}

class WideCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_), SQL_SUCCESS);
    // The version decides which SQLSTATEs the application is given: the tests below expect 42S22
    // where an ODBC 2 application has S0022.
    ASSERT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc_), SQL_SUCCESS);
    // Named variables, because the call takes pointers to non-const text that must live until it
    // returns.
    auto dsn = wide("Api");
    auto user = wide("ALICE");
    auto password = wide("WONDER");
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnectW(hdbc_, dsn.data(), SQL_NTS, user.data(), SQL_NTS, password.data(), SQL_NTS)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &hstmt_), SQL_SUCCESS);
  }
  // Goes from the innermost handle outwards. No rollback is needed: autocommit stays on, so no
  // change is pending that could refuse the disconnect.
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
    SQLDisconnect(hdbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, henv_);
  }
  // SQLSTATE and message of a handle's first diagnostic record, through
  // SQLGetDiagRecW.
  std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[512] = {};
    SQLSMALLINT length = 0;
    // The room for the message is given in characters, 512, and not in bytes. Without a record the
    // result is empty, and a test comparing its first five characters simply fails.
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 512, &length))) return "";
    std::string out;
    for (const SQLWCHAR* p = state; *p != 0; ++p) out.push_back(static_cast<char>(*p));
    out.push_back(' ');
    // Letters outside ASCII become '#', which keeps the text printable in a failure message. A
    // test that cares about such letters has to read the record itself.
    for (const SQLWCHAR* p = message; *p != 0; ++p) out.push_back(*p < 0x80 ? static_cast<char>(*p) : '#');
    return out;
  }
  std::string diagnostic() { return diagnostic(SQL_HANDLE_STMT, hstmt_); }
  // The UTF-16 text lives only for the length of the call. A cursor it opens is left open; ids()
  // or the caller has to close it before the next statement.
  SQLRETURN exec(const std::string& utf8) {
    auto text = wide(utf8);
    return SQLExecDirectW(hstmt_, text.data(), SQL_NTS);
  }
  // The ids the statement's first column holds, read as numbers.
  std::vector<int> ids() {
    std::vector<int> out;
    while (SQLFetch(hstmt_) == SQL_SUCCESS) {
      SQLINTEGER id = 0;
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt_, 1, SQL_C_SLONG, &id, 0, &length)));
      out.push_back(id);
    }
    // Closes the cursor, so a test can call exec() again straight after ids().
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return out;
  }

  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

TEST_F(WideCalls, ALiteralWithNonAsciiLettersFindsItsRow) {
  // The escapes become UTF-8 bytes in the literal, C3 85 for the first letter, and wide() turns
  // them into the single unit 00C5.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id FROM kinds WHERE name = '\u00C5sa \u00D6berg'"))) << diagnostic();
  EXPECT_EQ(ids(), std::vector<int>{2});
}

TEST_F(WideCalls, ACharacterTheCodePageLacksIsRefusedAndNothingStored) {
  // The euro sign and a CJK ideograph are not in code page 437.
  for (const char* name : {"5 \u20AC", "\u6771\u4EAC"}) {
    // The text is tried both inside the statement and as a bound parameter, and both ways have to
    // be refused with the same state.
    EXPECT_EQ(exec(std::string("INSERT INTO kinds (id, name) VALUES (9, '") + name + "')"), SQL_ERROR)
        << name;
    EXPECT_EQ(diagnostic().substr(0, 5), "22018") << diagnostic();
    auto value = wide(name);
    // Binding keeps only the address of `value`; the text is read when the statement is executed,
    // so the vector has to outlive exec(). With no length pointer the text is taken up to its
    // terminator.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0,
                                               value.data(), 0, nullptr)));
    EXPECT_EQ(exec("INSERT INTO kinds (id, name) VALUES (9, ?)"), SQL_ERROR) << name;
    EXPECT_EQ(diagnostic().substr(0, 5), "22018") << diagnostic();
    // Undoes the binding before `value` goes out of scope at the end of the pass, so the statement
    // is not left with an address that is no longer valid.
    SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
  }
  // A refused insert must not leave a row behind with its name missing or altered.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id FROM kinds WHERE id = 9")));
  EXPECT_TRUE(ids().empty());
}

TEST_F(WideCalls, WideTextIsStoredAndReadBackInTheCodePage) {
  auto value = wide("Gr\u00FC\u00DFe");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0,
                                             value.data(), 0, nullptr)));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("INSERT INTO kinds (id, name) VALUES (8, ?)"))) << diagnostic();
  SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);
  // Finds the row by its name, so the letters of the literal must be converted to the same stored
  // text as those of the parameter.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT id FROM kinds WHERE name = 'Gr\u00FC\u00DFe'"))) << diagnostic();
  EXPECT_EQ(ids(), std::vector<int>{8});
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT name FROM kinds WHERE id = 8"))) << diagnostic();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  char name[64] = "";
  SQLLEN length = 0;
  // Read through the narrow type on purpose: the expected text is UTF-8, seven bytes for five
  // characters, since two of them take two bytes.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt_, 1, SQL_C_CHAR, name, sizeof name, &length)));
  EXPECT_STREQ(name, "Gr\u00FC\u00DFe");
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  // The row would otherwise stay for the tests that run later on the same database.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("DELETE FROM kinds WHERE id = 8"))) << diagnostic();
}

// A column name cut to the buffer: its characters, not its bytes.
TEST_F(WideCalls, DescribeColCountsCharacters) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT name AS \"Gr\u00F6\u00DFe\" FROM kinds"))) << diagnostic();
  SQLWCHAR name[8] = {};
  SQLSMALLINT length = 0;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeColW(hstmt_, 1, name, 8, &length, &type, &size, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(text_of(name), u"Gr\u00F6\u00DFe");
  EXPECT_EQ(length, 5);
  // Room for four characters holds three and the terminator. The length stays 5, the whole name in
  // characters; in UTF-8 it would be 7 bytes and in UTF-16 10.
  EXPECT_EQ(SQLDescribeColW(hstmt_, 1, name, 4, &length, &type, &size, nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(name), u"Gr\u00F6");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(diagnostic().substr(0, 5), "01004");
}

// SQLGetInfoW counts bytes: a buffer of 10 bytes holds four characters and
// the terminator.
TEST_F(WideCalls, GetInfoCountsBytes) {
  SQLWCHAR value[32] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfoW(hdbc_, SQL_DBMS_NAME, value, sizeof value, &length), SQL_SUCCESS);
  EXPECT_EQ(text_of(value), u"DataEase");
  // Eight characters of two bytes. The terminator is not counted.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(SQLGetInfoW(hdbc_, SQL_DBMS_NAME, value, 10, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(value), u"Data");
  EXPECT_EQ(length, 16);
  SQLUSMALLINT number = 0;
  // A number is not text: it comes back as a plain 16-bit value through the W call too, and no
  // length is asked for.
  ASSERT_EQ(SQLGetInfoW(hdbc_, SQL_MAX_CURSOR_NAME_LEN, &number, sizeof number, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 18);
}

// A message cut to the buffer keeps whole characters and says its whole
// length; the SQLSTATE is UTF-16 too.
TEST_F(WideCalls, MessagesAreWideAndCutInCharacters) {
  EXPECT_EQ(exec("SELECT nothing FROM kinds"), SQL_ERROR);
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[12] = {};
  SQLSMALLINT length = 0;
  // The size is 12 characters, so 11 and the terminator fit. The length still tells of the whole
  // message, hence more than 11.
  ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt_, 1, state, &native, message, 12, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(state).size(), 5u);
  EXPECT_EQ(text_of(message).size(), 11u);
  EXPECT_GT(length, 11);
  EXPECT_EQ(text_of(message), u"[Varnholt O");
}

TEST_F(WideCalls, CatalogNamesAndCursorNamesAreWide) {
  auto form = wide("kinds");
  // The null names put no restriction on the answer, so the rows are the columns of `kinds`, one
  // for each.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumnsW(hstmt_, nullptr, 0, nullptr, 0, form.data(), SQL_NTS, nullptr, 0)))
      << diagnostic();
  int columns = 0;
  while (SQLFetch(hstmt_) == SQL_SUCCESS) ++columns;
  EXPECT_EQ(columns, 10);
  // A cursor name cannot be set while the statement has a cursor open.
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  auto cursor = wide("K\u00F6ln");
  ASSERT_EQ(SQLSetCursorNameW(hstmt_, cursor.data(), SQL_NTS), SQL_SUCCESS) << diagnostic();
  SQLWCHAR name[8] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetCursorNameW(hstmt_, name, 8, &length), SQL_SUCCESS);
  EXPECT_EQ(text_of(name), u"K\u00F6ln");
  EXPECT_EQ(length, 4);
  // Room for three characters keeps two and the terminator, while the length stays at the full 4.
  EXPECT_EQ(SQLGetCursorNameW(hstmt_, name, 3, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(name), u"K\u00F6");
  EXPECT_EQ(length, 4);
}

}  // namespace

// The completed connection string cut to ten characters: nine and the
// terminator, the whole length in characters.
TEST_F(WideCalls, DriverConnectCutsTheConnectionStringInCharacters) {
  auto in = wide("DSN=Api;UID=ALICE;PWD=WONDER");
  std::u16string whole;
  // The order matters: the pass with 512 stores the complete string in `whole`, and the pass with
  // 10 is measured against it.
  for (const SQLSMALLINT room : {SQLSMALLINT{512}, SQLSMALLINT{10}}) {
    // A connection of its own for each pass, since `hdbc_` is already connected.
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc), SQL_SUCCESS);
    // Always 512 units, whatever `room` says, so text written beyond the stated room lands in the
    // vector and shows up as a wrong comparison.
    std::vector<SQLWCHAR> out(512, 0);
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(hdbc, nullptr, in.data(), SQL_NTS, out.data(), room, &length, SQL_DRIVER_NOPROMPT);
    if (room == 512) {
      // SQL_SUCCESS_WITH_INFO from the Driver Manager: it asked for ODBC 3.
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diagnostic(SQL_HANDLE_DBC, hdbc);
      whole = text_of(out.data());
      EXPECT_GT(whole.size(), 9u);
    } else {
      // A cut string is only a warning: the connection is made all the same, which is why both
      // passes disconnect below.
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << diagnostic(SQL_HANDLE_DBC, hdbc);
      EXPECT_EQ(text_of(out.data()), whole.substr(0, 9));
    }
    EXPECT_EQ(static_cast<std::size_t>(length), whole.size());
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
  }
}

// A string connection option set and read as UTF-16.
TEST_F(WideCalls, StringConnectionOptionsAreWide) {
  auto qualifier = wide("K\u00F6ln");
  // This older call has one argument for numbers and strings alike, so the address is passed as an
  // integer. There is no length either; the text ends at its terminator.
  ASSERT_EQ(SQLSetConnectOptionW(hdbc_, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(qualifier.data())),
            SQL_SUCCESS)
      << diagnostic(SQL_HANDLE_DBC, hdbc_);
  // The call is not told how large the buffer is, so it must hold the longest string an option may
  // have, and the terminator.
  SQLWCHAR value[SQL_MAX_OPTION_STRING_LENGTH + 1] = {};
  ASSERT_EQ(SQLGetConnectOptionW(hdbc_, SQL_CURRENT_QUALIFIER, value), SQL_SUCCESS)
      << diagnostic(SQL_HANDLE_DBC, hdbc_);
  EXPECT_EQ(text_of(value), u"K\u00F6ln");
}

// The diagnostic record of an ODBC 3 application in UTF-16: the ODBC 3
// state and the message's words, a non-ASCII name in them whole; the
// fields' lengths in bytes, a cut message ending at a whole character.
TEST_F(WideCalls, DiagnosticsAreTheOdbc3StateAndTheWords) {
  EXPECT_EQ(exec("SELECT N\u00E4me FROM kinds"), SQL_ERROR);
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[512] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt_, 1, state, &native, message, 512, &length), SQL_SUCCESS);
  EXPECT_EQ(text_of(state), u"42S22");
  // Copied out because `message` is used again by the next call; the copy is also what the field
  // reads below are compared with.
  const std::u16string words = text_of(message);
  EXPECT_NE(words.find(u"Column not found: N\u00E4me"), std::u16string::npos);
  // The ODBC 2 state must not turn up inside the message either, beside the ODBC 3 one reported as
  // the state.
  EXPECT_EQ(words.find(u"S0022"), std::u16string::npos);
  EXPECT_EQ(static_cast<std::size_t>(length), words.size());
  EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt_, 2, state, &native, message, 512, &length), SQL_NO_DATA);

  struct Field {
    SQLSMALLINT field;
    std::u16string text;
  };
  for (const Field& f :
       {Field{SQL_DIAG_SQLSTATE, u"42S22"}, Field{SQL_DIAG_MESSAGE_TEXT, words},
        Field{SQL_DIAG_CLASS_ORIGIN, u"ISO 9075"}, Field{SQL_DIAG_SUBCLASS_ORIGIN, u"ODBC 3.0"}}) {
    // Adds the field's number to a failure, which otherwise would not tell which pass of the loop
    // it came from.
    SCOPED_TRACE(f.field);
    SQLWCHAR value[512] = {};
    SQLSMALLINT bytes = 0;
    // Takes and gives sizes in bytes, unlike SQLGetDiagRecW above: the five characters of the
    // state are reported as 10.
    ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt_, 1, f.field, value, sizeof value, &bytes),
              SQL_SUCCESS);
    EXPECT_EQ(text_of(value), f.text);
    EXPECT_EQ(static_cast<std::size_t>(bytes), f.text.size() * sizeof(SQLWCHAR));
  }
  SQLWCHAR cut[5] = {};
  SQLSMALLINT bytes = 0;
  // Five units are 10 bytes, room for four characters and the terminator; the length still covers
  // the whole message, in bytes.
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt_, 1, SQL_DIAG_MESSAGE_TEXT, cut, sizeof cut, &bytes),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(cut), words.substr(0, 4));
  EXPECT_EQ(static_cast<std::size_t>(bytes), words.size() * sizeof(SQLWCHAR));
  SQLINTEGER field_native = 0;
  // A numeric field is written as a number with no buffer size, and has to agree with the native
  // code the record gave.
  ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt_, 1, SQL_DIAG_NATIVE, &field_native, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(field_native, native);
}

// SQLColAttributeW: a label that is the select item's non-ASCII alias in
// UTF-16, its length in bytes, a cut one ending at a whole character; the
// numbers as SQLColAttribute gives them.
TEST_F(WideCalls, ColumnAttributesAreWideAndCountedInBytes) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT name AS \"Gr\u00F6\u00DFe\" FROM kinds"))) << diagnostic();
  // Both fields are expected to give the alias, not the name of the column behind it; that one is
  // asked for separately below.
  for (const SQLUSMALLINT field : {SQLUSMALLINT{SQL_DESC_LABEL}, SQLUSMALLINT{SQL_DESC_NAME}}) {
    SCOPED_TRACE(field);
    SQLWCHAR label[16] = {};
    SQLSMALLINT bytes = 0;
    ASSERT_EQ(SQLColAttributeW(hstmt_, 1, field, label, sizeof label, &bytes, nullptr), SQL_SUCCESS)
        << diagnostic();
    EXPECT_EQ(text_of(label), u"Gr\u00F6\u00DFe");
    EXPECT_EQ(bytes, 10);
    // Eight bytes are four units, so three characters and the terminator. The length stays 10,
    // five characters of two bytes.
    EXPECT_EQ(SQLColAttributeW(hstmt_, 1, field, label, 8, &bytes, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(text_of(label), u"Gr\u00F6");
    EXPECT_EQ(bytes, 10);
  }
  SQLWCHAR base[16] = {};
  SQLSMALLINT bytes = 0;
  // The alias does not hide the column it stands for: four characters, 8 bytes.
  ASSERT_EQ(SQLColAttributeW(hstmt_, 1, SQL_DESC_BASE_COLUMN_NAME, base, sizeof base, &bytes, nullptr),
            SQL_SUCCESS)
      << diagnostic();
  EXPECT_EQ(text_of(base), u"name");
  EXPECT_EQ(bytes, 8);
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLWCHAR name[16] = {};
  ASSERT_EQ(SQLDescribeColW(hstmt_, 1, name, 16, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
  SQLLEN number = 0;
  // Numbers come back through the last argument, so the text buffer and its length are left null.
  // They are compared with what SQLDescribeColW says of the same column.
  ASSERT_EQ(SQLColAttributeW(hstmt_, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  EXPECT_EQ(number, type);
  ASSERT_EQ(SQLColAttributeW(hstmt_, 1, SQL_DESC_LENGTH, nullptr, 0, nullptr, &number), SQL_SUCCESS);
  EXPECT_EQ(static_cast<SQLULEN>(number), size);
}

// The string connection attributes set and read as UTF-16, lengths in
// bytes; the numbers, and a statement attribute, as they are.
TEST_F(WideCalls, StringConnectionAttributesAreWide) {
  auto catalog = wide("K\u00F6ln");
  // The 8 is a length in bytes, four characters without the terminator. The second name below is
  // passed with SQL_NTS instead, so both ways of giving a length are covered.
  ASSERT_EQ(SQLSetConnectAttrW(hdbc_, SQL_ATTR_CURRENT_CATALOG, catalog.data(), 8), SQL_SUCCESS)
      << diagnostic(SQL_HANDLE_DBC, hdbc_);
  SQLWCHAR value[16] = {};
  SQLINTEGER bytes = 0;
  ASSERT_EQ(SQLGetConnectAttrW(hdbc_, SQL_ATTR_CURRENT_CATALOG, value, sizeof value, &bytes), SQL_SUCCESS)
      << diagnostic(SQL_HANDLE_DBC, hdbc_);
  EXPECT_EQ(text_of(value), u"K\u00F6ln");
  EXPECT_EQ(bytes, 8);
  // Six bytes hold two characters and the terminator, and the length stays 8.
  EXPECT_EQ(SQLGetConnectAttrW(hdbc_, SQL_ATTR_CURRENT_CATALOG, value, 6, &bytes), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text_of(value), u"K\u00F6");
  EXPECT_EQ(bytes, 8);
  // A different name from the first, so text left over in `value` or in the connection cannot pass
  // for the new one.
  auto other = wide("\u00C5rhus");
  ASSERT_EQ(SQLSetConnectAttrW(hdbc_, SQL_ATTR_CURRENT_CATALOG, other.data(), SQL_NTS), SQL_SUCCESS)
      << diagnostic(SQL_HANDLE_DBC, hdbc_);
  ASSERT_EQ(SQLGetConnectAttrW(hdbc_, SQL_ATTR_CURRENT_CATALOG, value, sizeof value, &bytes), SQL_SUCCESS);
  EXPECT_EQ(text_of(value), u"\u00C5rhus");

  SQLUINTEGER autocommit = 99;
  ASSERT_EQ(SQLGetConnectAttrW(hdbc_, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_ON);
  // The number 7 is carried in the pointer argument itself. It is written to a full SQLULEN when
  // read back, starting from 0 so that an unwritten value shows.
  ASSERT_EQ(SQLSetStmtAttrW(hstmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
  SQLULEN max_rows = 0;
  ASSERT_EQ(SQLGetStmtAttrW(hstmt_, SQL_ATTR_MAX_ROWS, &max_rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(max_rows, 7u);
}
