#include "frontend/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "connect/refusals.h"
#include "engine/engine.h"
#include "frontend/error_words.h"
#include "platform/heap.h"
#include "platform/message_sink.h"
#include "platform/process.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  va_end(args);
  return text;
}

}  // namespace

std::string SQLKestruneError(const char* sqlstate, std::int32_t native, std::uint32_t location,
                             std::string_view object) {
  return SQLKestruneErrorAs(sqlstate, sqlstate, native, location, object);
}

std::string SQLKestruneErrorAs(const char* sqlstate, const char* shown, std::int32_t native,
                               std::uint32_t location, std::string_view object) {
  frontend::trace("SQLKestruneError (%s, %d, %u)\n", sqlstate, native, location);
  std::string text;
  std::string words = SQL_error_words(sqlstate, native, location, object);
  if (!words.empty()) {
    // "Column not found: Nmae (S0022 [39131])"; an engine failure adds its
    // code and the engine's location: "(S1000 [30243] (-21) [13154])".
    text = format("[%s] %s (%s [%u]", kDriverName, words.c_str(), shown, location);
    if (native < 0)
      text += format(" (%d) [%u]", native, static_cast<std::uint32_t>(QM_last_error_location()));
    text += ")";
  } else if (native < 0) {
    // The engine location of the thread's last engine error; -99 (printed
    // unsigned) when no engine environment is current.
    auto engine_location = static_cast<std::uint32_t>(QM_last_error_location());
    text = format("[%s] Error %s [%u] (%d): %s [%u]", kDriverName, shown, location, native,
                  QM_error_message(static_cast<std::int16_t>(native)), engine_location);
  } else if (std::strncmp(sqlstate, "S1T00", 5) == 0) {
    text = format("[%s] Query Timeout (%s) [%u]", kDriverName, shown, location);
  } else if (location != 0) {
    text = format("[%s] Error %s [%u]", kDriverName, shown, location);
    // What a connection refused and why, where the location alone would not
    // say which value or setting it was.
    if (const char* why = SQL_ODBC_refusal_text(location)) text.append(": ").append(why);
  } else if (native > 0 && native < 96) {
    text = format("[%s] [I/O Error] [%04X] %s", kDriverName, static_cast<unsigned>(native),
                  std::strerror(native));
  } else if (native >= 96) {
    text = format("[%s] Driver not capable: %d", kDriverName, native);
  } else {
    text = format("[%s] SQL Error: %s", kDriverName, shown);
  }
  frontend::trace("ErrorMsg: %s\n", text.c_str());
  return text;
}

void SQLMessageBox(const char* text, const char* caption) { platform::message_sink(text, caption); }

void ODBC_heapwalk() {
  frontend::trace("ODBC_heapwalk (%p)\n", platform::heap_handle());
  if (!platform::log_is_open(platform::LogId::Memory)) return;
  // The heap is one region holding the live blocks; each block is a busy,
  // fixed (not moveable) entry. Flags as the memory log has always shown
  // them: 0x1 region, 0x4 busy.
  std::string dump = "\n";
  const void* first = nullptr;
  const void* last = nullptr;
  long total = 0;
  std::string blocks;
  platform::heap_walk([&](const platform::HeapEntry& e) {
    if (!first) first = e.data;
    last = e.data;
    total += static_cast<long>(e.size);
    blocks += format("%p % 7d % 3d ", e.data, static_cast<int>(e.size), static_cast<int>(e.overhead));
    blocks += format("% 2d %X: \n", 0, 0x4u);
  });
  dump += format("%p % 7d % 3d ", first, static_cast<int>(total), 0);
  dump += format("% 2d %X: ", 0, 0x1u);
  dump += format("% 7d % 7d %p %p\n", static_cast<int>(total), 0, first, last);
  dump += blocks;
  // The region counts with its committed size, which already holds every
  // block: the total is the bytes in use.
  dump += format("Heap Size: %ld\n", total);
  platform::log_write(platform::LogId::Memory, dump);
}

std::uint32_t ODBC_max_memory() {
  std::uint32_t available = platform::available_memory();
  frontend::trace("ODBC_max_memory (): %u\n", available);
  return available;
}
