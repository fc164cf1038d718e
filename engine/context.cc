/*
 * Gives each thread its own current environment, connection and statement, and the whole process
 * one mutex and one count of closes.
 */
#include "engine/context.h"

#include "engine/engine.h"

namespace {

thread_local EngineContext t_context{};

}  // namespace

EngineContext& QMI_context() noexcept { return t_context; }

void QMI_clear_context() noexcept {
  t_context.env = nullptr;
  t_context.connection = nullptr;
  t_context.statement = nullptr;
}

std::mutex& QMI_engine_mutex() noexcept {
  // Allocated on first use and never deleted, because a plain static would be destroyed at exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::atomic<std::uint64_t>& QMI_close_generation() noexcept {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

bool QMI_database_open() noexcept {
  const EngineContext& context = t_context;
  return context.env != nullptr && context.connection != nullptr && context.connection->frdrr != 0;
}
