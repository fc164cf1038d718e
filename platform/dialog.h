// Modal dialogs: the login dialog, the data-source dialog and the file
// chooser of its "Browse" button.
//
// A dialog is described by a template (its controls with their ids, texts,
// positions, limits and styles, as a Windows dialog resource has them) and
// run with a dialog procedure that receives the dialog's messages: Init when
// it opens, Command when a button is pressed or a check box clicked, Change
// when an edit control's text changed. The procedure fills and reads the
// controls through Dialog and ends the dialog with a result.
//
// Who shows the dialog is a DialogHost. The default host prompts on the
// controlling terminal (/dev/tty; the password style reads without echo)
// when the application passed an owner window and the process has a
// terminal; otherwise the dialog "could not be shown" and dialog_box answers
// kDialogNotShown (-1) without sending Init. Tests install a scripted host.
//
// Geometry matters in one way only: a control is shown while it is visible
// and its top edge lies above the dialog's current height, so shrinking the
// dialog hides the controls below the new bottom edge (the options part of
// the data-source dialog), as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kDialogNotShown = -1;

// Ids of the two standard buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Id of controls that are never addressed (most labels).
inline constexpr int kIdStatic = -1;

enum class ControlKind : std::uint8_t { Label, Edit, Button, DefaultButton, CheckBox, GroupBox };

// Style bits of a control template.
inline constexpr unsigned kStylePassword = 1u << 0;    // edit: shows no characters
inline constexpr unsigned kStyleMultiLine = 1u << 1;   // edit: several lines
inline constexpr unsigned kStyleOemConvert = 1u << 2;  // edit: text kept in the OEM character set
inline constexpr unsigned kStyleHidden = 1u << 3;      // not visible when the dialog opens
inline constexpr unsigned kStyleDisabled = 1u << 4;    // disabled when the dialog opens

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // caption of a label, button, check box or group; initial edit text
  int x, y;          // top-left corner, dialog units
  int width, height;
  std::size_t limit;  // edit: most characters it accepts; 0 = no limit of its own
  unsigned style;
};

struct DialogTemplate {
  const char* name;  // resource name ("EDRIVERCONNECT", "CONFIGDSN")
  const char* title;
  const char* font;
  int point_size;
  int width, height;  // dialog units
  std::span<const ControlTemplate> controls;
};

enum class DialogMessage { Init, Command, Change };

class Dialog;

// The dialog procedure: `control` is the id of the control the message
// concerns (0 for Init); `parameter` is what dialog_box was given. Returns
// true when it handled the message.
using DialogProcedure = bool (*)(Dialog& dialog, DialogMessage message, int control, void* parameter);

// A dialog being shown: the state of its controls. Calls naming an id that
// the template lacks do nothing (reads give empty values).
class Dialog {
 public:
  Dialog(void* owner, const DialogTemplate& dialog_template, DialogProcedure procedure, void* parameter);

  const DialogTemplate& dialog_template() const { return template_; }
  void* owner() const { return owner_; }

  // ---- For dialog procedures ----
  std::string text(int id) const;
  // Sets an edit control's text, cut to its limit (in bytes).
  void set_text(int id, std::string_view text);
  std::size_t limit(int id) const;
  void set_limit(int id, std::size_t limit);
  bool checked(int id) const;
  void set_checked(int id, bool checked);
  bool enabled(int id) const;
  void enable(int id, bool enabled);
  bool visible(int id) const;
  void show(int id, bool visible);
  int height() const { return height_; }
  void set_height(int height) { height_ = height; }
  // Top edge of a control (dialog units); -1 when the id is unknown.
  int top(int id) const;
  // Ends the dialog: dialog_box returns `result`.
  void end(int result);

  // ---- For hosts ----
  bool ended() const { return ended_; }
  int result() const { return result_; }
  // Visible, within the current height, and not ended.
  bool shown(int id) const;
  // Sends Init; once per dialog.
  void open();
  // What a user does: type into an edit control (its text is replaced, cut
  // to the limit, then Change is sent), press a button, click a check box
  // (it toggles, then Command is sent). Ignored for a control that is not
  // shown and enabled, and once the dialog has ended.
  void type(int id, std::string_view text);
  void press(int id);
  void click(int id);
  // The label that precedes control `id` in template order, "" when none.
  std::string label_of(int id) const;

  struct Control {
    const ControlTemplate* definition;
    std::string text;
    std::size_t limit;
    bool checked;
    bool enabled;
    bool visible;
  };
  const std::vector<Control>& controls() const { return controls_; }

 private:
  Control* find(int id);
  const Control* find(int id) const;
  void send(DialogMessage message, int control);

  void* owner_;
  const DialogTemplate& template_;
  DialogProcedure procedure_;
  void* parameter_;
  std::vector<Control> controls_;
  int height_;
  bool opened_ = false;
  bool ended_ = false;
  int result_ = 0;
};

// The file chooser ("Browse"): what it offers and what it answers.
struct OpenFileRequest {
  const char* title;
  const char* filter_name;     // "DataEase Databases"
  const char* filter_pattern;  // "RDRR?AAA.DBM", '?' any one character, case ignored
  std::size_t max_path;        // longest path accepted (the file buffer less its terminator)
  bool path_must_exist;
  bool file_must_exist;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows `dialog` modally: calls dialog.open() once it can be shown, then
  // delivers the user's actions until the procedure ends it. Returns
  // dialog.result(), or kDialogNotShown when it could not be shown (then
  // dialog.open() was not called).
  virtual int run(Dialog& dialog) = 0;
  // The chosen file's full path; nullopt when the user chose none or the
  // chooser could not be shown.
  virtual std::optional<std::string> open_file(void* owner, const OpenFileRequest& request) = 0;
};

// Runs the dialog of `dialog_template` with `procedure` and `parameter`
// through the current host; the result the procedure ended it with, or
// kDialogNotShown.
int dialog_box(void* owner, const DialogTemplate& dialog_template, DialogProcedure procedure,
               void* parameter);

// The file chooser through the current host.
std::optional<std::string> get_open_file_name(void* owner, const OpenFileRequest& request);

// Installs `host` (not owned) for every following dialog; nullptr restores
// the terminal host.
void dialog_host_set(DialogHost* host);

// ---- The terminal host ----

// A line-oriented terminal. ask writes `prompt` and reads one line into
// `line`; without `echo` the typed characters are not shown, and echo is off
// before the prompt appears, so that nothing typed after it is shown. False
// at end of input.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void write(std::string_view text) = 0;
  virtual bool ask(std::string_view prompt, bool echo, std::string& line) = 0;
};

// The controlling terminal, for a program that asks its own user (a
// command-line tool): null unless standard input is a terminal and
// /dev/tty can be opened, so that a program run from a script or a pipe
// never waits for an answer.
std::unique_ptr<Terminal> terminal_open();

// Runs `dialog` on `terminal`: opens it, asks for every shown and enabled
// edit control (Enter keeps the text; a password is read without echo and
// its text is never written), check box and button other than OK and
// Cancel, in template order, then for OK or Cancel; asks again while the
// dialog stays open (OK disabled, a button that changed the dialog). End of
// input presses Cancel. Returns the dialog's result.
int terminal_dialog_run(Dialog& dialog, Terminal& terminal);

// The file chooser on `terminal`: asks for a path; the answer must match the
// pattern (and exist, when the request says so). nullopt for an empty
// answer or end of input.
std::optional<std::string> terminal_open_file(const OpenFileRequest& request, Terminal& terminal);

}  // namespace platform
