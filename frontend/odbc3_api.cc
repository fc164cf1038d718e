// The environment's attributes: SQLSetEnvAttr and SQLGetEnvAttr.
//
// unixODBC tells an application's ODBC version only to a driver it takes
// for an ODBC 3 one (it has SQLAllocHandle, frontend/odbc3_driver_api.cc)
// and that has SQLSetEnvAttr: it sets SQL_ATTR_ODBC_VERSION on the
// driver's environment before the first connection and reads it back with
// SQLGetEnvAttr; then it allocates connections and statements with
// SQLAllocConnect and SQLAllocStmt for an ODBC 2 application, with
// SQLAllocHandle for an ODBC 3 one. The version stays on the environment
// (odbc/odbc_version.h); an environment never told answers as ODBC 2.
// SQLFreeHandle, SQLEndTran and the others unixODBC maps onto the ODBC 2
// calls itself.
//
// Locations: SQLSetEnvAttr 40211 handle, 40212 an attribute the driver
// does not have (S1092), 40213 a version or value it does not take
// (S1009); SQLGetEnvAttr 40221 handle, 40222 unknown attribute (S1092).
#include <bit>
#include <cstring>

#include "frontend/prologue.h"
#include "odbc/odbc_version.h"

namespace {

bool known_version(SQLINTEGER version) {
  return version == static_cast<SQLINTEGER>(SQL_OV_ODBC2) ||
         version == static_cast<SQLINTEGER>(SQL_OV_ODBC3) ||
         version == static_cast<SQLINTEGER>(SQL_OV_ODBC3_80);
}

SQLRETURN set_env_attribute(ENV* env, SQLINTEGER attribute, SQLPOINTER value) {
  using frontend::trace;
  const auto number = static_cast<SQLINTEGER>(std::bit_cast<SQLLEN>(value));
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      trace("SQL_ATTR_ODBC_VERSION: %ld\n", static_cast<long>(number));
      if (!known_version(number)) return SQLPostError(env->error, "S1009", 40213);
      env->odbc_version = number;
      return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
      // Every text the driver returns is terminated.
      trace("SQL_ATTR_OUTPUT_NTS\n");
      return number == SQL_TRUE ? SQL_SUCCESS : SQLPostError(env->error, "S1009", 40213);
    default:
      trace("Unknown Attribute [%ld]\n", static_cast<long>(attribute));
      return SQLPostError(env->error, "S1092", 40212);
  }
}

SQLRETURN get_env_attribute(ENV* env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  SQLINTEGER answer = 0;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
      answer = env->odbc_version != 0 ? env->odbc_version : static_cast<SQLINTEGER>(SQL_OV_ODBC2);
      break;
    case SQL_ATTR_OUTPUT_NTS:
      answer = SQL_TRUE;
      break;
    case SQL_ATTR_CONNECTION_POOLING:
      answer = static_cast<SQLINTEGER>(SQL_CP_OFF);
      break;
    case SQL_ATTR_CP_MATCH:
      answer = static_cast<SQLINTEGER>(SQL_CP_STRICT_MATCH);
      break;
    default:
      frontend::trace("Unknown Attribute [%ld]\n", static_cast<long>(attribute));
      return SQLPostError(env->error, "S1092", 40222);
  }
  if (value != nullptr) std::memcpy(value, &answer, sizeof answer);
  if (length != nullptr) *length = sizeof answer;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV henv, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                SQLINTEGER cbValue) {
  using namespace frontend;
  trace("SQLSetEnvAttr (%p, %ld, %p, %ld)\n", henv, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValue));
  if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<ENV*>(henv);
  return guarded(&env->error, 40211, [&]() -> SQLRETURN {
    if (prologue(env, "SQLSetEnvAttr", 40211) != SQL_SUCCESS) return SQL_ERROR;
    return set_env_attribute(env, fAttribute, rgbValue);
  });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV henv, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  using namespace frontend;
  trace("SQLGetEnvAttr (%p, %ld, %p, %ld, %p)\n", henv, static_cast<long>(fAttribute), rgbValue,
        static_cast<long>(cbValueMax), static_cast<void*>(pcbValue));
  if (!handle_is_live(HandleKind::Env, henv)) return SQL_INVALID_HANDLE;
  auto* env = static_cast<ENV*>(henv);
  return guarded(&env->error, 40221, [&]() -> SQLRETURN {
    if (prologue(env, "SQLGetEnvAttr", 40221) != SQL_SUCCESS) return SQL_ERROR;
    return get_env_attribute(env, fAttribute, rgbValue, pcbValue);
  });
}
