// Opening the database a maintenance command names, as one more DataEase
// user: the engine's environment, connection and statement, the database
// (registered in its network file in network mode), and the sign-on.
#pragma once

#include <string>

#include "command_line.h"

// 0 with the database open and the user signed on (the user's security
// level in `level`); otherwise 3 with `error` set and nothing left open.
int open_database(const MaintainCommand& command, int& level, std::string& error);

// Closes what open_database opened.
void close_database();
