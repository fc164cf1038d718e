// Field values in DataEase data records: encodings, blank values, display
// text, and the public get/put/move/clear operations.
//
// A stored field occupies its bytes at the field entry's `position` in the
// record (record_length bytes). By field type:
//
// | Type | Kind           | Stored value                              | data/key class | Blank value |
// |------|----------------|-------------------------------------------|----------------|----------------------|
// | 1    | text           | data_length characters, NUL-padded        | C / C          | first byte 0 | | 2
// | numeric string | characters (shown through a mask)         | C / C          | first byte 0         | | 3
// | number         | little-endian binary (below)              | S I L F D      | zeros, last 0x80     | | 4
// | date, short    | six digit characters (date mask)          | C / C          | first byte 0         | | 4
// | date, long     | u32 day number (engine/day_numbers.h)     | C / L          | 0                    | | 5
// | time           | digit characters HHMMSS ("00:00:00")      | C / C          | first byte 0         | | 8
// | choice         | u8 choice number, counted from 1          | U / U          | 0                    | | 13
// | long text      | characters                                | M / M          | first byte 0         |
//
// Numbers by numeric_type and data_length: type 0 with length 1 S (i8),
// 2 I (i16), 4 L (i32), 8 D (IEEE double); types 1 and 2 with length 4 F
// (IEEE float), 8 D. Anything else is a field type error.
//
// A date is long when the database's DataEase version is above 3 and the
// field's numeric type is 1: the record holds 4 bytes, the entry says
// data_length 8 (the DDMMYYYY text callers exchange) and key_size 4.
//
// A number is blank exactly when its bytes are the image clearing writes:
// all zero but 0x80 in the last byte. Any other image is a value (-32767,
// 0x80xxxxxx and tiny negative floats included, and a float 0.0 too).
//
// Every field is checked to lie inside the record before its bytes are
// touched; one that does not (a damaged definition) is -93 "Invalid Form
// Description File", posted at the operation's "field place" location
// (with a database open that is the system error, and the result -90).
//
// Location numbers:
//   24121-24125 QM_get_field, QM_field_blank (24125: field place)
//   24131-24135 QM_get_display_field         24141-24147 QM_get_field_choice
//   24151-24158 QM_put_field                 24161-24173 QM_move_field
//   24201-24205 QM_clear_field               24212-24213 QMI_clear_field
//   24223-24225 QMI_required_field (24234 number class)
//   24245-24249 QMI_set_field_types          24991-24992 QMI_field_blank
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct Form;
struct Field;

// ---- Pure encodings: no context, no posting --------------------------------

// What a value's bytes say.
enum class ValueState {
  kValue,          // the field holds a value
  kBlank,          // the blank value of the field's type
  kInvalidChoice,  // a choice number above the field's choice count
  kBadType,        // the field type has no encoding
  kBadClass,       // a number whose data class has no encoding
};

// True for a long date under DataEase version `dataease_version`.
bool QMI_is_long_date(const Field& field, std::uint8_t dataease_version) noexcept;

// Bytes the field's value occupies in the record: 4 for a long date, else
// data_length.
std::size_t QMI_stored_length(const Field& field, bool long_date) noexcept;

// The field's stored bytes inside `record`, or nullopt when they do not lie
// wholly inside it.
std::optional<std::span<std::uint8_t>> QMI_field_bytes(const Field& field, bool long_date,
                                                       std::span<std::uint8_t> record) noexcept;
std::optional<std::span<const std::uint8_t>> QMI_field_bytes(const Field& field, bool long_date,
                                                             std::span<const std::uint8_t> record) noexcept;

// The form's choices record and choice-names record as byte ranges
// (choices_length and strings_length bytes; empty when absent).
std::span<const std::uint8_t> QMI_form_choices(const Form& form) noexcept;
std::span<const char> QMI_form_strings(const Form& form) noexcept;

// Number of choices of a choice field: byte 2 of the 6-byte entry numbered
// by its `format` in the choices record; 0 when the entry lies outside it.
int QMI_choice_count(const Field& field, std::span<const std::uint8_t> choices) noexcept;

// Name of choice `number` (from 1) of a choice field inside `strings`: the
// field's name list begins at the entry's offset, after a lead-in of one
// byte (four when that byte is 255); names are NUL-terminated. Sets
// `length` and returns a pointer into `strings`; null when the number is 0,
// above the count, or the list runs outside `strings` (a name reaching the
// end of `strings` without NUL ends there).
const char* QMI_choice_name(const Field& field, std::span<const std::uint8_t> choices,
                            std::span<const char> strings, int number, std::size_t& length) noexcept;

// The blank test of the value bytes `value` (QMI_stored_length bytes).
ValueState QMI_value_state(const Field& field, bool long_date, std::span<const std::uint8_t> value,
                           std::span<const std::uint8_t> choices) noexcept;

// The required-field test: kBlank or kValue, or kBadType / kBadClass. Same
// blank images as QMI_value_state; a choice is blank only when 0.
ValueState QMI_value_required_state(const Field& field, bool long_date,
                                    std::span<const std::uint8_t> value) noexcept;

// Writes the blank value of the field's type into `value`; false (nothing
// written) for a type without encoding.
bool QMI_clear_value(const Field& field, bool long_date, std::span<std::uint8_t> value) noexcept;

// Copies the value as QM_get_field hands it out: a long date as DDMMYYYY,
// else the stored bytes. Writes min(data_length, size) bytes and, when
// there is room, a NUL after them. Returns the bytes written before the NUL.
std::size_t QMI_copy_value(const Field& field, bool long_date, std::span<const std::uint8_t> value, char* out,
                           std::size_t size) noexcept;

// The display text of the value (rules below), NUL-terminated and cut to
// size - 1 characters; nothing is written when size is 0. Returns the
// length written.
//   long date        DD/MM/YYYY
//   types 2, 4, 5    through a non-empty mask: each "0" takes the next
//                    stored character (a blank from the first NUL on),
//                    every other mask character is copied
//   type 8           the choice name (empty for 0 or an invalid number)
//   C, M             the stored characters up to data_length or NUL
//   S, I, L, U       "%d" / "%d" / "%ld" / "%u"
//   F, D             s = significant_digits, w = display_size: s == w
//                    "%.0f"; s != 0 "%.*f" with w - 1 - s decimals (a
//                    negative count prints six, as printf has it); s == 0
//                    "%.*f" with w decimals, cut to w characters, then, when
//                    a "." is left, trailing zeros and the "." removed
// `strings` bounds a mask that lies inside the form's strings.
std::size_t QMI_format_display(const Field& field, bool long_date, std::span<const std::uint8_t> value,
                               std::span<const std::uint8_t> choices, std::span<const char> strings,
                               char* out, std::size_t size) noexcept;

// ---- Checks shared by the operations on fields ----------------------------

// Error locations of the reading checks of one operation.
struct FieldReadLocations {
  std::int16_t lookup;         // form or field not found (the lookup's code posted again)
  std::int16_t not_open;       // -23
  std::int16_t no_right;       // -39
  std::int16_t virtual_field;  // -34
};

// Error locations of the writing checks of one operation.
struct FieldWriteLocations {
  std::int16_t lookup;
  std::int16_t not_open;       // -23
  std::int16_t enter;          // -39 filling a new record
  std::int16_t modify;         // -39 changing the current record
  std::int16_t virtual_field;  // -34
};

// Looks form and field up (QMI_get_field_number; a failure is posted again
// at `at.lookup`) and applies the reading checks: the form open (-23), the
// field's view security at least the user's level (-39), no virtual field
// unless DataEase version 8 (-34). 0 with DB -> form and DB -> field
// current, else the code.
std::int32_t QMI_check_field_read(const char* form_name, const char* field_name,
                                  const FieldReadLocations& at) noexcept;

// The same checks for entry `form_number` of the current statement's form
// table and its field `field_number`, as resolved once by
// QM_find_field_number. A number outside the table posts what the lookup
// posts for an unknown name: -23 at 20232 for the form, -31 at 20241 for the
// field, then that code again at `at.lookup`. DB -> form, DB -> field and
// the statement's form_number and field_number end as the lookup leaves
// them.
std::int32_t QMI_check_field_read_at(std::int32_t form_number, std::int32_t field_number,
                                     const FieldReadLocations& at) noexcept;

// The names a by-number call writes to the debug log: the form's alias
// (else its name) and the field's name; "#n" for a number outside the
// table. Aliases longer than the form name are cut.
struct NamesAt {
  char form[64];
  char field[32];
};
void QMI_names_at(std::int32_t form_number, std::int32_t field_number, NamesAt& names) noexcept;
// The lookup's debug lines for those names.
void QMI_debug_lookup_at(const NamesAt& names) noexcept;

// Writes the debug lines of a field operation called by numbers as its
// by-name form writes them: "<operation> (<form>, <field><rest>)" and the
// lookup's lines, with the alias (else the name) of the form and the field's
// name; "#n" for a number outside the table. Formats only while the debug
// log is open.
void QMI_debug_field_at(const char* operation, std::int32_t form_number, std::int32_t field_number,
                        const char* rest) noexcept;

// The same for writing: the form open; with no current record the form's
// enter security (-39 at `at.enter`), else its modify security (-39 at
// `at.modify`), and the field's write security at least the user's level;
// virtual fields refused (-34) unless `virtual_in_version8` and version 8.
std::int32_t QMI_check_field_write(const char* form_name, const char* field_name,
                                   const FieldWriteLocations& at, bool virtual_in_version8) noexcept;

// Sets `bytes` to the current field's stored bytes in the current form's
// record buffer: 0; or posts -93 at `location` when they lie outside it
// (-99 without current form and field) and returns what posting returned.
std::int32_t QMI_current_field_bytes(std::int16_t location, std::span<std::uint8_t>& bytes) noexcept;

// ---- Internal operations on the current form and field ---------------------
// All work on DB -> form's record buffer and DB -> field.

// Derives data_type and key_type of DB -> field from its type, numeric type
// and data_length (table above). 0; a field type error (logged with the
// trace lines of the derivation) gives -90.
std::int32_t QMI_set_field_types() noexcept;

// Blank test of the current field: 0 value, -40 blank, -36 invalid choice
// (neither posted); -90 for a type without encoding ("Field Type Error F1",
// 24991); -93 when the field lies outside the record (24992).
std::int32_t QMI_field_blank() noexcept;

// Sets the current field to its blank value: 0; -90 for a type without
// encoding ("Field Type Error F2", 24212); -93 outside the record (24213).
std::int32_t QMI_clear_field() noexcept;

// 1 when the current field of the current record is blank, 0 when it holds
// a value; -90 for a type ("F3", 24223) or number class ("F4", 24234)
// without encoding; -93 outside the record (24225).
std::int32_t QMI_required_field() noexcept;

// Logs "Field Type Error [%d]\n", the form and field names, and raises the
// "A Field Type is Invalid" system error for the current form; -90.
std::int32_t QMI_field_type_error(std::int16_t location) noexcept;

// ---- Public operations -----------------------------------------------------
// Each looks the form and field up (a failure is posted again at the
// operation's first location), needs the form open (-23) and checks
// security and virtual fields as described per operation. Out buffers are
// (out, size) and are never written past size.

// Copies the value (QMI_copy_value). 0; -40 blank (buffer filled anyway);
// -36 choice above the count. Reading checks: field view security at least
// the user's level (-39), no virtual field unless DataEase version 8 (-34).
std::int32_t QM_get_field(const char* form_name, const char* field_name, char* out,
                          std::size_t size) noexcept;

// 0 value, -40 blank, -36 invalid choice; reading checks as QM_get_field.
std::int32_t QM_field_blank(const char* form_name, const char* field_name) noexcept;

// Resolves a form (alias or name, as the lookups match them) to its number
// in the current statement's form table and one of its fields to its number
// in the form, posting nothing: 0, or the lookup's code (-18, -23, -31) with
// both numbers -1. The numbers stay valid while the statement's forms stay
// as they are; opening or closing forms may renumber them.
std::int32_t QM_find_field_number(const char* form_name, const char* field_name, std::int16_t& form_number,
                                  std::int16_t& field_number) noexcept;

// QM_get_field and QM_field_blank for resolved numbers: the same results,
// error codes and locations; numbers outside the table fail as unknown
// names do (-23, -31).
std::int32_t QM_get_field_at(std::int32_t form_number, std::int32_t field_number, char* out,
                             std::size_t size) noexcept;
std::int32_t QM_field_blank_at(std::int32_t form_number, std::int32_t field_number) noexcept;

// The display text (QMI_format_display); result as QM_get_field.
std::int32_t QM_get_display_field(const char* form_name, const char* field_name, char* out,
                                  std::size_t size) noexcept;

// The name of the stored choice, the empty text for 0; 0. -35 not a choice
// field; -99 stored number above the count.
std::int32_t QM_get_field_choice(const char* form_name, const char* field_name, char* out,
                                 std::size_t size) noexcept;

// Stores `value` (data_length bytes; a long date as 8 characters DDMMYYYY,
// stored as its day number; a choice as one byte) into the form's record
// buffer; 0. Writing checks: with no current record the form's enter
// security, else its modify security, and the field's write security must
// be at least the user's level (-39); virtual fields are refused (-34);
// a choice above the count is -36.
std::int32_t QM_put_field(const void* value, const char* form_name, const char* field_name) noexcept;

// Copies a stored value from one form's record buffer to another's: reading
// checks on the source, writing checks on the target (virtual allowed in
// version 8); equal data_type and data_length (-37); a choice target must
// have the number within its count (-36). 0.
std::int32_t QM_move_field(const char* from_form, const char* from_field, const char* to_form,
                           const char* to_field) noexcept;

// Sets the field to its blank value; 0. Writing checks (virtual allowed in
// version 8).
std::int32_t QM_clear_field(const char* form_name, const char* field_name) noexcept;
