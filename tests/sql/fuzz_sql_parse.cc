// libFuzzer target: any text through the parser, its printing and freeing.
// The first byte picks the data-source options (Translate, ReadOnly,
// Replace pairs); the rest is the statement text. Every parse must either
// succeed or post an SQLSTATE, and must give back every heap block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/heap.h"
#include "sql/sql_text.h"
#include "sql/statement_parse.h"
#include "sql/tree_free.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t options = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::size_t blocks = platform::heap_block_count();
  {
    platform::HeapPtr<ENV> env = platform::heap_new<ENV>();
    platform::HeapPtr<DBC> dbc = platform::heap_new<DBC>();
    platform::HeapPtr<STMT> stmt = platform::heap_new<STMT>();
    if (!env || !dbc || !stmt) std::abort();
    dbc->env = env.get();
    stmt->dbc = dbc.get();
    dbc->translate = options & 1;
    dbc->read_only = (options >> 1) & 1;
    if (options & 4) std::memcpy(dbc->replace_pairs, ".,!|`'", 6);
    if (options & 8) std::memcpy(env->program_name, "DFW.EXE", 8);

    int result = ODBC_SQL_parse_text(stmt.get(), text.c_str(), static_cast<int>(text.size()));
    if (result == 0) {
      std::string out;
      ODBC_SQL_format_statement(stmt.get(), out);
    } else if (result != -1 || stmt->error.sqlstate[0] == '\0') {
      std::abort();
    }
    ODBC_SQL_free_tree(stmt.get());
  }
  if (platform::heap_block_count() != blocks) std::abort();
  return 0;
}
