// Where the driver's message boxes go.
//
// A Linux driver has no owner window for a modal box. A message is written to
// the trace log as "SQLMessageBox (text, caption)" and, unless "Suppress Error
// Messages" is set, as one line to the process's standard error.
#pragma once

#include <functional>
#include <string>

namespace platform {

void message_sink_set_suppressed(bool suppressed);
bool message_sink_suppressed();

void message_sink(const char* text, const char* caption);

// Tests observe every message (suppressed or not) through this hook; an empty
// function removes it.
void message_sink_set_observer(
    std::function<void(const std::string& text, const std::string& caption)> observer);

}  // namespace platform
