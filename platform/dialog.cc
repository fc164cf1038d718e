/*
 * Keeps the state of a modal dialog's controls, and drives such a dialog through questions and
 * answers on a terminal. A host calls open, which sends Init, and then type, press or click; these
 * change the control first and then call the dialog procedure, which reads and adjusts the
 * controls until it calls end. After end no message is sent and no control counts as shown. The
 * terminal runner walks the controls in template order, round after round, and then asks for OK or
 * Cancel. dialog_box and get_open_file_name pass their request to the installed host, or to the
 * terminal host when none is installed.
 */
#include "platform/dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace platform {

// ---- Dialog ----------------------------------------------------------------

Dialog::Dialog(void* owner, const DialogTemplate& dialog_template, DialogProcedure procedure, void* parameter)
    : owner_(owner),
      template_(dialog_template),
      procedure_(procedure),
      parameter_(parameter),
      height_(dialog_template.height) {
  // The list is filled only here, so references into it stay valid while the dialog procedure
  // runs. Each control points into the template, which must therefore outlive the dialog.
  controls_.reserve(dialog_template.controls.size());
  for (const ControlTemplate& definition : dialog_template.controls) {
    // Only an edit control copies its template text, since only that text can change; captions are
    // read from the definition.
    controls_.push_back(
        Control{&definition, definition.kind == ControlKind::Edit && definition.text ? definition.text : "",
                definition.limit, false, (definition.style & kStyleDisabled) == 0,
                (definition.style & kStyleHidden) == 0});
  }
}

// Many controls may share kIdStatic, so that id names none of them. With any other repeated id the
// first control in the template wins.
Dialog::Control* Dialog::find(int id) {
  if (id == kIdStatic) return nullptr;
  for (Control& control : controls_)
    if (control.definition->id == id) return &control;
  return nullptr;
}

const Dialog::Control* Dialog::find(int id) const { return const_cast<Dialog*>(this)->find(id); }

std::string Dialog::text(int id) const {
  const Control* control = find(id);
  return control ? control->text : std::string();
}

// Sends no Change, unlike type, so a dialog procedure can fill controls without being called
// again. With a limit of 4, "abcdef" is stored as "abcd".
void Dialog::set_text(int id, std::string_view text) {
  Control* control = find(id);
  if (!control) return;
  if (control->limit != 0 && text.size() > control->limit) text = text.substr(0, control->limit);
  control->text.assign(text);
}

std::size_t Dialog::limit(int id) const {
  const Control* control = find(id);
  return control ? control->limit : 0;
}

// Lowering the limit also cuts the text already held; 0 removes the limit and leaves the text
// alone.
void Dialog::set_limit(int id, std::size_t limit) {
  Control* control = find(id);
  if (!control) return;
  control->limit = limit;
  if (limit != 0 && control->text.size() > limit) control->text.resize(limit);
}

bool Dialog::checked(int id) const {
  const Control* control = find(id);
  return control && control->checked;
}

void Dialog::set_checked(int id, bool checked) {
  if (Control* control = find(id)) control->checked = checked;
}

bool Dialog::enabled(int id) const {
  const Control* control = find(id);
  return control && control->enabled;
}

void Dialog::enable(int id, bool enabled) {
  if (Control* control = find(id)) control->enabled = enabled;
}

bool Dialog::visible(int id) const {
  const Control* control = find(id);
  return control && control->visible;
}

void Dialog::show(int id, bool visible) {
  if (Control* control = find(id)) control->visible = visible;
}

int Dialog::top(int id) const {
  const Control* control = find(id);
  return control ? control->definition->y : -1;
}

// The first result stands: a later call, for instance from a nested handler, changes nothing.
void Dialog::end(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

// Only the top edge counts: at height 100 a control with y 99 is shown, even if it reaches below
// the edge, and one with y 100 is not.
bool Dialog::shown(int id) const {
  const Control* control = find(id);
  return control && !ended_ && control->visible && control->definition->y < height_;
}

void Dialog::open() {
  if (opened_) return;
  // Set before Init is sent, so that a procedure calling open again does not get a second Init.
  opened_ = true;
  send(DialogMessage::Init, 0);
}

void Dialog::type(int id, std::string_view text) {
  Control* control = find(id);
  if (!control || control->definition->kind != ControlKind::Edit || !shown(id) || !control->enabled) return;
  // Stored before Change goes out, so the procedure reads the new text, already cut to the limit.
  set_text(id, text);
  send(DialogMessage::Change, id);
}

void Dialog::press(int id) {
  Control* control = find(id);
  if (!control || !shown(id) || !control->enabled) return;
  if (control->definition->kind != ControlKind::Button &&
      control->definition->kind != ControlKind::DefaultButton)
    return;
  send(DialogMessage::Command, id);
}

void Dialog::click(int id) {
  Control* control = find(id);
  if (!control || control->definition->kind != ControlKind::CheckBox || !shown(id) || !control->enabled)
    return;
  // Toggled before Command goes out, so the procedure sees the new state through checked.
  control->checked = !control->checked;
  send(DialogMessage::Command, id);
}

// Remembers the latest label passed on the way to the control. Other kinds in between do not reset
// it, so two edit controls after one label both get that label.
std::string Dialog::label_of(int id) const {
  const char* label = nullptr;
  for (const Control& control : controls_) {
    if (control.definition->id == id && id != kIdStatic) return label ? label : "";
    if (control.definition->kind == ControlKind::Label) label = control.definition->text;
  }
  return "";
}

void Dialog::send(DialogMessage message, int control) {
  if (procedure_ && !ended_) procedure_(*this, message, control, parameter_);
}

// ---- The terminal ----------------------------------------------------------

namespace {

// Longest line read from a terminal; the rest of a longer line is dropped.
constexpr std::size_t kMaxLine = 4096;
// Rounds of questions before a dialog that stays open is cancelled.
constexpr int kMaxRounds = 8;

// The controlling terminal of the process.
class TtyTerminal final : public Terminal {
 public:
  // O_NOCTTY keeps the open from giving the process a controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs it executes. A failed open leaves -1, which is_open reports.
  TtyTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TtyTerminal() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  bool is_open() const { return fd_ >= 0; }

  void write(std::string_view text) override {
    // A write may take only part of the text, so the rest is sent again. An error other than an
    // interruption drops the remainder silently.
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool ask(std::string_view prompt, bool echo, std::string& line) override {
    termios saved{};
    bool restore = false;
    if (!echo && ::tcgetattr(fd_, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // The Enter that ends a hidden answer is still echoed, so that the next output starts on a
      // new line.
      quiet.c_lflag |= ECHONL;
      restore = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    write(prompt);
    line.clear();
    bool got_any = false;
    bool ok = false;
    for (;;) {
      char c;
      ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Input that ends after some characters still counts as a line: "ab" without a newline is
        // answered as "ab", and only an end with nothing read gives false.
        ok = got_any;
        break;
      }
      got_any = true;
      if (c == '\n') {
        ok = true;
        break;
      }
      // Characters beyond the limit are still read up to the newline, or they would be taken as
      // the answer to the next question.
      if (c != '\r' && line.size() < kMaxLine) line.push_back(c);
    }
    // Both ways out of the loop pass here, so echo also comes back at end of input. It is restored
    // only if it was really switched off.
    if (restore) ::tcsetattr(fd_, TCSANOW, &saved);
    return ok;
  }

 private:
  int fd_;
};

// In Windows captions '&' marks the access key: "&Browse" is written as "Browse".
std::string without_ampersand(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '&') out.push_back(c);
  return out;
}

bool is_button(const Dialog::Control& control) {
  return control.definition->kind == ControlKind::Button ||
         control.definition->kind == ControlKind::DefaultButton;
}

// Takes the control itself rather than its id, so it also works for controls with kIdStatic, which
// Dialog::shown cannot find.
bool shown_and_enabled(const Dialog& dialog, const Dialog::Control& control) {
  return !dialog.ended() && control.visible && control.enabled && control.definition->y < dialog.height();
}

bool yes(const std::string& answer) { return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'); }

// '?' is a wildcard only in the pattern: "rdrrbaaa.dbm" matches "RDRR?AAA.DBM", while a name one
// character longer does not.
bool matches(std::string_view name, std::string_view pattern) {
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = name[i], b = pattern[i];
    if (b == '?') continue;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Asks for every shown and enabled control once, in template order. False at
// end of input.
bool ask_controls(Dialog& dialog, Terminal& terminal) {
  std::string answer;
  for (std::size_t i = 0; i < dialog.controls().size(); ++i) {
    const Dialog::Control& control = dialog.controls()[i];
    // Tested when the control's turn comes, because an earlier answer may have hidden, enabled or
    // disabled it, or ended the dialog.
    if (!shown_and_enabled(dialog, control)) continue;
    int id = control.definition->id;
    switch (control.definition->kind) {
      case ControlKind::Edit: {
        std::string label = without_ampersand(dialog.label_of(id));
        bool password = (control.definition->style & kStylePassword) != 0;
        std::string prompt = password ? label + (control.text.empty() ? " " : " (Enter keeps it) ")
                                      : label + " [" + control.text + "] ";
        if (!terminal.ask(prompt, !password, answer)) return false;
        // An empty answer keeps the text and sends no Change.
        if (!answer.empty()) dialog.type(id, answer);
        break;
      }
      case ControlKind::CheckBox:
        if (!terminal.ask(
                without_ampersand(control.definition->text) + (control.checked ? " [yes] " : " [no] "), true,
                answer))
          return false;
        // click toggles, so it is called only when the answer differs from the state: "n" on a
        // checked box clicks it, "yes" leaves it alone.
        if (!answer.empty() && yes(answer) != control.checked) dialog.click(id);
        break;
      case ControlKind::GroupBox:
        terminal.write("-- " + without_ampersand(control.definition->text) + " --\n");
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        // These two are asked for by terminal_dialog_run once the round is over.
        if (id == kIdOk || id == kIdCancel) break;
        if (!terminal.ask(without_ampersand(control.definition->text) + "? (y/N) ", true, answer))
          return false;
        if (yes(answer)) dialog.press(id);
        break;
      case ControlKind::Label:
        break;
    }
  }
  return true;
}

// Goes through press, so a Cancel button that is absent, hidden or disabled leaves the dialog
// open.
void press_cancel(Dialog& dialog) { dialog.press(kIdCancel); }

}  // namespace

std::unique_ptr<Terminal> terminal_open() {
  if (::isatty(STDIN_FILENO) == 0) return nullptr;
  auto terminal = std::make_unique<TtyTerminal>();
  if (!terminal->is_open()) return nullptr;
  return terminal;
}

int terminal_dialog_run(Dialog& dialog, Terminal& terminal) {
  dialog.open();
  // The procedure may end the dialog while handling Init; then nothing is written.
  if (dialog.ended()) return dialog.result();
  terminal.write(std::string("\n") + (dialog.dialog_template().title ? dialog.dialog_template().title : "") +
                 "\n");
  std::string answer;
  for (int round = 0; round < kMaxRounds && !dialog.ended(); ++round) {
    if (!ask_controls(dialog, terminal)) {
      press_cancel(dialog);
      break;
    }
    if (dialog.ended()) break;
    bool ok_shown = false;
    // Looked up after the questions, since the answers may have enabled or disabled OK.
    for (const Dialog::Control& control : dialog.controls())
      if (control.definition->id == kIdOk && is_button(control) && shown_and_enabled(dialog, control))
        ok_shown = true;
    if (!terminal.ask(ok_shown ? "OK or Cancel? (O/c) " : "Cancel? (Y/n) ", true, answer)) {
      press_cancel(dialog);
      break;
    }
    // Enter alone means OK while OK is available, and Cancel otherwise.
    bool cancel = ok_shown ? (!answer.empty() && (answer[0] == 'c' || answer[0] == 'C'))
                           : (answer.empty() || yes(answer));
    if (cancel)
      press_cancel(dialog);
    else if (ok_shown)
      dialog.press(kIdOk);
  }
  if (!dialog.ended()) press_cancel(dialog);
  // A dialog that even Cancel did not end answers 0.
  return dialog.ended() ? dialog.result() : 0;
}

std::optional<std::string> terminal_open_file(const OpenFileRequest& request, Terminal& terminal) {
  terminal.write(std::string("\n") + (request.title ? request.title : "") + "\n");
  std::string answer;
  // Each refused answer uses up one of three tries.
  for (int round = 0; round < 3; ++round) {
    std::string prompt = std::string(request.filter_name ? request.filter_name : "") + " (" +
                         (request.filter_pattern ? request.filter_pattern : "*") + "): ";
    if (!terminal.ask(prompt, true, answer) || answer.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(answer, error);
    if (error) continue;
    std::string text = path.string();
    // The limit applies to the absolute path, so a short relative answer can still be too long.
    if (request.max_path != 0 && text.size() > request.max_path) {
      terminal.write("The path is too long.\n");
      continue;
    }
    if (request.filter_pattern && !matches(path.filename().string(), request.filter_pattern)) {
      terminal.write("That is not a file of this kind.\n");
      continue;
    }
    // With the error argument a failed lookup does not throw; it counts as a folder that does not
    // exist.
    if (request.path_must_exist && !std::filesystem::is_directory(path.parent_path(), error)) {
      terminal.write("The folder does not exist.\n");
      continue;
    }
    if (request.file_must_exist && !std::filesystem::is_regular_file(path, error)) {
      terminal.write("The file does not exist.\n");
      continue;
    }
    return text;
  }
  return std::nullopt;
}

// ---- Hosts -------------------------------------------------------------------

namespace {

// Prompts on the controlling terminal, and only for an application that
// passed an owner window: one without a window asked for no dialog.
class TerminalHost final : public DialogHost {
 public:
  int run(Dialog& dialog) override {
    if (dialog.owner() == nullptr) return kDialogNotShown;
    // Opened for this dialog only and closed on return. Standard input is not tested here, unlike
    // in terminal_open.
    TtyTerminal terminal;
    if (!terminal.is_open()) return kDialogNotShown;
    return terminal_dialog_run(dialog, terminal);
  }

  std::optional<std::string> open_file(void* owner, const OpenFileRequest& request) override {
    if (owner == nullptr) return std::nullopt;
    TtyTerminal terminal;
    if (!terminal.is_open()) return std::nullopt;
    return terminal_open_file(request, terminal);
  }
};

TerminalHost g_terminal_host;
// Null selects the terminal host. The installed host is not owned, so it must live until it is
// replaced and its running dialogs have returned.
std::atomic<DialogHost*> g_host{nullptr};

DialogHost& host() {
  DialogHost* installed = g_host.load();
  return installed ? *installed : g_terminal_host;
}

}  // namespace

int dialog_box(void* owner, const DialogTemplate& dialog_template, DialogProcedure procedure,
               void* parameter) {
  // The dialog lives only for this call, so a procedure must not keep a reference to it.
  Dialog dialog(owner, dialog_template, procedure, parameter);
  return host().run(dialog);
}

std::optional<std::string> get_open_file_name(void* owner, const OpenFileRequest& request) {
  return host().open_file(owner, request);
}

void dialog_host_set(DialogHost* installed) { g_host.store(installed); }

}  // namespace platform
