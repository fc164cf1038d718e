// A dialog host for tests: each dialog shown runs the next script, which
// acts as the user would (types, clicks, presses). With no script left a
// dialog counts as shown and could not be shown (-1).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace connect_test {

class ScriptedDialogs final : public platform::DialogHost {
 public:
  using Script = std::function<void(platform::Dialog&)>;

  // What a dialog looked like when it opened.
  struct Shown {
    std::string name;
    std::map<int, std::string> texts;  // edit controls by id
    std::map<int, bool> checked;       // check boxes by id
    std::map<int, bool> shown;         // every addressed control: shown?
    std::map<int, bool> enabled;
    std::map<int, std::size_t> limits;
  };

  ScriptedDialogs() { platform::dialog_host_set(this); }
  ~ScriptedDialogs() override { platform::dialog_host_set(nullptr); }

  void add(Script script) { scripts_.push_back(std::move(script)); }
  void add_file(std::optional<std::string> path) { files_.push_back(std::move(path)); }

  int run(platform::Dialog& dialog) override {
    if (scripts_.empty()) {
      shown_.push_back({dialog.dialog_template().name, {}, {}, {}, {}, {}});
      return platform::kDialogNotShown;
    }
    dialog.open();
    Shown seen{dialog.dialog_template().name, {}, {}, {}, {}, {}};
    for (const platform::Dialog::Control& control : dialog.controls()) {
      int id = control.definition->id;
      if (id == platform::kIdStatic) continue;
      if (control.definition->kind == platform::ControlKind::Edit) {
        seen.texts[id] = control.text;
        seen.limits[id] = control.limit;
      }
      if (control.definition->kind == platform::ControlKind::CheckBox) seen.checked[id] = control.checked;
      seen.shown[id] = dialog.shown(id);
      seen.enabled[id] = control.enabled;
    }
    shown_.push_back(seen);
    Script script = std::move(scripts_.front());
    scripts_.pop_front();
    script(dialog);
    return dialog.ended() ? dialog.result() : platform::kDialogNotShown;
  }

  std::optional<std::string> open_file(void*, const platform::OpenFileRequest& request) override {
    requests_.push_back(request);
    if (files_.empty()) return std::nullopt;
    std::optional<std::string> path = files_.front();
    files_.pop_front();
    return path;
  }

  const std::vector<Shown>& shown() const { return shown_; }
  const std::vector<platform::OpenFileRequest>& requests() const { return requests_; }

 private:
  std::deque<Script> scripts_;
  std::deque<std::optional<std::string>> files_;
  std::vector<Shown> shown_;
  std::vector<platform::OpenFileRequest> requests_;
};

}  // namespace connect_test
