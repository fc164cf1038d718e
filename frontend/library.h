// Library-wide state of the driver: load and unload, the process and thread
// counts, and the switches read from ODBCINST.INI at the first load.
#pragma once

#include <cstdint>

// Load and unload handling, called by the library's constructor and
// destructor (reasons 1 and 0) and by each thread's first and last use of
// the driver (2 and 3). Returns 1 (TRUE) or 0 (FALSE).
extern "C" int DllEntryPoint(void* instance, std::uint32_t reason, void* reserved);

inline constexpr std::uint32_t kDllProcessDetach = 0;
inline constexpr std::uint32_t kDllProcessAttach = 1;
inline constexpr std::uint32_t kDllThreadAttach = 2;
inline constexpr std::uint32_t kDllThreadDetach = 3;

namespace frontend {

// The diagnostic start-up: reads the ODBCINST.INI switches and opens the logs
// they ask for. Run once at the first load of the library in a process.
void diagnostic_startup();
// Closes the logs at the last unload.
void diagnostic_shutdown();

// Counts the calling thread the first time it enters the driver; its exit
// is counted by a thread-local destructor.
void note_thread();

// "Display Errors" as read at start-up; handed to each new engine
// environment.
bool display_errors_switch();

std::int16_t process_count();
std::int16_t thread_count();

}  // namespace frontend
