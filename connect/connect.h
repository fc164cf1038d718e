// The work of SQLConnect and SQLDriverConnect, after the entry point has
// traced its call and made the connection current in the engine.
//
// A connection is made in four steps: the data source's values
// (settings.h), opening the database, signing the DataEase user on, and the
// database parameters (database_steps.h). Every failure after the opening
// and before the connection is complete closes the database again.
#pragma once

#include <string>

#include "odbc/handles.h"

// The text of a string argument: up to `length` characters (stopping at a
// NUL), or up to its terminator for SQL_NTS; empty for a null pointer and
// for any other negative length (which the calls refuse with S1090).
std::string SQL_ODBC_argument_text(const SQLCHAR* text, SQLSMALLINT length);

// SQLConnect: S1090 at 40142 for a negative length other than SQL_NTS;
// 28000 at 40101 / 40102 for a user name or password longer than DataEase
// keeps (refusals.h); S1001 at 40143 without memory for the data source name; the step errors;
// S1000 at 40144 with the engine's code when the sign-on (with the data
// source's stored user as fallback) is refused. SQL_SUCCESS or SQL_ERROR.
SQLRETURN SQL_ODBC_connect(DBC* dbc, const SQLCHAR* szDSN, SQLSMALLINT cbDSN, const SQLCHAR* szUID,
                           SQLSMALLINT cbUID, const SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr);

// SQLDriverConnect: S1090 at 40155, before any text is read, for a
// negative cbConnStrIn other than SQL_NTS or a negative cbConnStrOutMax.
// Then reads the connection string (connection_string.h), then
// the data source it names; with SQL_DRIVER_PROMPT or without a string it
// shows the data-source dialog first. It connects, showing the login dialog
// up to three times while DataEase refuses the user or password (never
// under SQL_DRIVER_NOPROMPT), and hands back the completed string.
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01004: the completed string was cut,
// 40157, or 40153 after the data-source dialog), SQL_NO_DATA_FOUND (a
// dialog was cancelled, or the login dialog could not be shown; no
// diagnostic), or SQL_ERROR (S1001 40152, S1000 40154, 28000 40156, the
// refusals of over-long values, the step errors). ReadOnly=Yes in the
// string holds whatever the data source says.
SQLRETURN SQL_ODBC_driver_connect(DBC* dbc, void* hwnd, const SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                  SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                  SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion);
