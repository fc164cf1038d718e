// The setup library's entry points: ConfigDSN, which the installer's
// SQLConfigDataSource calls, and ODBCINSTGetProperties, with which
// unixODBC's data-source editors learn the keys of a data source. The work
// of ConfigDSN is the connection layer's (connect/config_dsn.h); here are
// the catch-all and the installer's property list.
// unixODBC declares both; declared visible, as odbc/odbc.h does for the
// ODBC entry points, so that the version script can export them.
#pragma GCC visibility push(default)
#include <odbcinstext.h>
#pragma GCC visibility pop

#include <cstdlib>
#include <cstring>
#include <string>

#include "connect/config_dsn.h"
#include "connect/setup_properties.h"
#include "frontend/prologue.h"

BOOL INSTAPI ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  // The setup record's allocation failing is a FALSE, as any other failure.
  SQLRETURN rc = frontend::guarded(nullptr, 0, [&]() -> SQLRETURN {
    return SQL_ODBC_config_dsn(hwndParent, fRequest, lpszDriver, lpszAttributes) ? SQL_SUCCESS : SQL_ERROR;
  });
  return rc == SQL_SUCCESS ? 1 : 0;  // TRUE, FALSE
}

namespace {

// Everything unixODBC frees of a property is one malloc'd block each: the
// property, its help text and its prompt data. The prompt data's strings
// live in the block of its pointer array, so that nothing the list holds
// points into this library, which unixODBC unloads before it frees the
// list.
char** yes_no_prompt_data() {
  static const char* const kChoices[] = {"Yes", "No"};
  constexpr std::size_t kCount = sizeof kChoices / sizeof kChoices[0];
  std::size_t bytes = (kCount + 1) * sizeof(char*);
  for (const char* choice : kChoices) bytes += std::strlen(choice) + 1;
  auto** array = static_cast<char**>(std::malloc(bytes));
  if (array == nullptr) return nullptr;
  char* text = reinterpret_cast<char*>(array + kCount + 1);
  for (std::size_t i = 0; i < kCount; ++i) {
    std::size_t length = std::strlen(kChoices[i]) + 1;
    std::memcpy(text, kChoices[i], length);
    array[i] = text;
    text += length;
  }
  array[kCount] = nullptr;
  return array;
}

char* copy_of(const char* text) {
  std::size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void set_text(char* field, std::size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

int append_properties(HODBCINSTPROPERTY last) {
  while (last->pNext != nullptr) last = last->pNext;
  for (const SetupProperty& property : SQL_ODBC_setup_properties()) {
    auto* next = static_cast<HODBCINSTPROPERTY>(std::calloc(1, sizeof(ODBCINSTPROPERTY)));
    if (next == nullptr) return ODBCINST_ERROR;
    last->pNext = next;
    last = next;
    set_text(next->szName, sizeof next->szName, property.name);
    set_text(next->szValue, sizeof next->szValue, property.default_value.c_str());
    switch (property.kind) {
      case SetupPropertyKind::Text:
        next->nPromptType = ODBCINST_PROMPTTYPE_TEXTEDIT;
        break;
      case SetupPropertyKind::Password:
        next->nPromptType = ODBCINST_PROMPTTYPE_TEXTEDIT_PASSWORD;
        break;
      case SetupPropertyKind::YesNo:
        next->nPromptType = ODBCINST_PROMPTTYPE_LISTBOX;
        next->aPromptData = yes_no_prompt_data();
        if (next->aPromptData == nullptr) return ODBCINST_ERROR;
        break;
    }
    next->pszHelp = copy_of(property.help);
    if (next->pszHelp == nullptr) return ODBCINST_ERROR;
  }
  return ODBCINST_SUCCESS;
}

}  // namespace

// Appends the data source's properties after `hLastProperty` (unixODBC
// passes the last of its own, "Driver"). What was appended before a failed
// allocation stays in the list, for the caller to free with the rest.
int INSTAPI ODBCINSTGetProperties(HODBCINSTPROPERTY hLastProperty) {
  if (hLastProperty == nullptr) return ODBCINST_ERROR;
  int result = ODBCINST_ERROR;
  frontend::guarded(nullptr, 0, [&]() -> SQLRETURN {
    result = append_properties(hLastProperty);
    return SQL_SUCCESS;
  });
  return result;
}
