// Form and field metadata: the read-only questions the catalog functions,
// the name resolution and the value conversion ask about the database, its
// forms, fields, choices and indexes.
//
// Common rules of every member here:
// * It records its name as the operation in progress and writes an entry
//   line "name (arguments)" to the engine debug log.
// * Members that name a form look it up among the current statement's forms
//   (engine/lookup.h), field members look up form and field, compound index
//   members form and compound index. A lookup failure is posted again at the
//   member's first location and returned. The looked-up form, field or index
//   becomes current and stays so even when a later check fails.
// * A form whose attributes are not loaded (view_security 0) gives -24 "No
//   Form Attributes" at the member's second location.
// * "View check": the form's (form members) or the field's (field members)
//   view security must be at least DB -> security_level (1 is the highest
//   level), else -39 "Security Access Denied".
// * "Stored": a virtual field (attribute bit 0x80) gives -34.
// * Numbers are returned as the result. Texts are copied into the caller's
//   (out, size): at most size - 1 characters and a NUL; nothing is written
//   when out is null or size is 0. A text that does not exist (no help, no
//   mask, no derivation) is written as the empty text. Texts the form holds
//   (choice names, masks, help) are read bounded by the form's blocks.
//
// Location numbers are given per member below as (first, second, ...) in
// the order of the checks.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Database and user (need an open database, else -18 at the first
// location) ---------------------------------------------------------------

// DB -> DataEase_version. (12111)
std::int32_t QM_DataEase_version() noexcept;
// The database name from dictionary record 0: version 5, 21 characters from
// the name field; other versions, the 20 characters after its first byte.
// 0; -99 when record 0 cannot be read (12121, 12122).
std::int32_t QM_database_name(char* out, std::size_t size) noexcept;
// The signed-on user's screen style (15 characters); -39 before sign-on
// (level 9). (12131, 12132)
std::int32_t QM_user_screen_style(char* out, std::size_t size) noexcept;
// The user's start-up menu (20 characters); -39 at level 9. (12141, 12142)
std::int32_t QM_user_startup_menu(char* out, std::size_t size) noexcept;
// DB -> help_level; -39 at level 9. (12151, 12152)
std::int32_t QM_user_help_level() noexcept;
// DB -> date_standard. (12161)
std::int32_t QM_date_standard() noexcept;
// DB -> base_year. (12171)
std::int32_t QM_base_year() noexcept;
// Dictionary records, record 0 included: file length / record length; -99
// when the length cannot be taken. (12181, 12182)
std::int32_t QM_maximum_forms() noexcept;
// Lists the forms, n = 1, 2, ... : copies the name of dictionary record n
// (21 characters) and returns its form type word. -22 for a negative n
// (posted) and past the last record (not posted: the end of the list); -51
// for a deleted record (not posted: skip it). A user whose level is not 1
// must reach one of the form's view, modify, enter and delete security
// levels: the form is loaded with its attributes for that test and released
// again; -39 otherwise (posted), failures of the loading are returned.
// (12191 -18, 12193 -22, 12195 dictionary read, 12196 -39)
std::int32_t QM_form_name(std::int32_t n, char* out, std::size_t size) noexcept;

// ---- Forms ------------------------------------------------------------------

// The form type word; the form is loaded from the dictionary for the call
// and unloaded again. (12212 -18, 12213 load failure)
std::int32_t QM_form_type(const char* form_name) noexcept;
// Record counters: the dictionary record's counters as they are now in the
// file, plus the counts of this statement's entry (saved, deleted). A form
// that is not in the statement's table is loaded for the call and unloaded
// again (its counts are 0).
//   active:   existing - deleted + saved - deleted  (12222 -18, 12223 load,
//             12231 dictionary read, 12232 unload)
//   existing: existing + saved                      (12251 - 12254)
//   deleted:  deleted + deleted                     (12261 - 12264)
std::int32_t QM_active_records(const char* form_name) noexcept;
std::int32_t QM_existing_records(const char* form_name) noexcept;
std::int32_t QM_deleted_records(const char* form_name) noexcept;
// Form security levels; attributes, view check. (12291-12293, 12301-12303,
// 12311-12313, 12321-12323)
std::int32_t QM_form_view_security(const char* form_name) noexcept;
std::int32_t QM_form_modify_security(const char* form_name) noexcept;
std::int32_t QM_form_enter_security(const char* form_name) noexcept;
std::int32_t QM_form_delete_security(const char* form_name) noexcept;
// The form's help text (at the form's help offset in its strings; empty for
// help 0); attributes, view check. (12331-12333)
std::int32_t QM_form_help(const char* form_name, char* out, std::size_t size) noexcept;
// field_count; attributes, view check. (12341-12343)
std::int32_t QM_maximum_fields(const char* form_name) noexcept;
// Fields that are neither virtual (0x80) nor marked 0x40 without 0x20. The
// form is loaded with its attributes for the call and released again.
// (12271 -18, 12272 load failure)
std::int32_t QM_active_fields(const char* form_name) noexcept;
// field_indexes; attributes. (12561, 12562)
std::int32_t QM_field_indices(const char* form_name) noexcept;
// Name of field index `number` (0-based); the user's level must be 1 (-39),
// attributes, number below field_indexes (-46). (12571-12574)
std::int32_t QM_field_index_name(const char* form_name, std::int32_t number, char* out,
                                 std::size_t size) noexcept;
// compound_indexes; attributes. (12581, 12582)
std::int32_t QM_compound_indices(const char* form_name) noexcept;
// Name of compound index `number` (0-based among the compound indexes);
// level 1 (-39), attributes, number below compound_indexes (-46).
// (12591-12594)
std::int32_t QM_compound_index_name(const char* form_name, std::int32_t number, char* out,
                                    std::size_t size) noexcept;

// ---- Fields (form name, field name) --------------------------------------------

// Name of field `number` (0-based, 20 characters); attributes; a number
// outside the fields is -32 (not posted); the field becomes current; view
// check. (12351, 12352, 12354)
std::int32_t QM_field_name(const char* form_name, std::int32_t number, char* out, std::size_t size) noexcept;
// type; attributes, view check. (12361-12363)
std::int32_t QM_field_type(const char* form_name, const char* field_name) noexcept;
// numeric_type + 1; attributes. (12371, 12372)
std::int32_t QM_field_number_type(const char* form_name, const char* field_name) noexcept;
// display_size; attributes, view check. (12381-12383)
std::int32_t QM_field_display_size(const char* form_name, const char* field_name) noexcept;
// significant_digits; attributes, view check, type 3 (else -38). (12391-12394)
std::int32_t QM_field_significant_digits(const char* form_name, const char* field_name) noexcept;
// data_type character; attributes, view check, stored unless DataEase
// version 8. (12401-12404)
std::int32_t QM_field_data_type(const char* form_name, const char* field_name) noexcept;
// key_type character; attributes, view check, stored. (12411-12414)
std::int32_t QM_field_key_type(const char* form_name, const char* field_name) noexcept;
// data_length; attributes, view check, stored unless version 8. (12421-12424)
std::int32_t QM_field_size(const char* form_name, const char* field_name) noexcept;
// What describes a field as a column, for a field the user may not view:
// type, data_type, data_length, display_size, numeric_type + 1 and
// significant_digits (0 unless a number). Attributes, stored unless
// version 8, no view check: its values stay refused (-39) to the user.
// (12661, 12662, 12664)
struct FieldDescription {
  std::int32_t type;
  char data_type;
  std::int32_t data_length;
  std::int32_t display_size;
  std::int32_t number_type;
  std::int32_t significant_digits;
};
std::int32_t QM_field_description(const char* form_name, const char* field_name,
                                  FieldDescription& out) noexcept;
// key_size; attributes, view check, stored. (12431-12434)
std::int32_t QM_field_key_size(const char* form_name, const char* field_name) noexcept;
// Number of choices / longest choice length of the field's choice entry;
// attributes, view check, type 8 (else -35). An entry outside the choices
// record counts as no choices. (12441-12444, 12451-12454)
std::int32_t QM_maximum_field_choices(const char* form_name, const char* field_name) noexcept;
std::int32_t QM_field_choice_size(const char* form_name, const char* field_name) noexcept;
// Copies the name of choice `number` (from 1); checks as above; 0 is -40
// (not posted); a number above the count, or a name outside the form's
// strings, is -36. (12461-12465)
std::int32_t QM_field_choice_name(const char* form_name, const char* field_name, std::int32_t number,
                                  char* out, std::size_t size) noexcept;
// Number (from 1) of the first choice whose name equals `text` in the
// field's display_size characters, ignoring case; the empty text is 0.
// Attributes, the form open (data file, else -23), view check, stored,
// type 8 (-35), no such choice -36.
// (12471 lookup, 12472 -24, 12473 -23, 12474 -39, 12475 -34, 12476 -35,
// 12477 -36)
std::int32_t QM_field_choice_number(const char* form_name, const char* field_name, const char* text) noexcept;
// attributes with bit 0x04 cleared; attributes. (12481, 12482)
std::int32_t QM_field_attributes(const char* form_name, const char* field_name) noexcept;
// 'N' not indexed; indexed: 'F' when index_type has bit 0x10, else 'Y';
// attributes. (12491, 12492)
std::int32_t QM_field_index_type(const char* form_name, const char* field_name) noexcept;
// The field's display mask (empty when none); attributes. (12498, 12499)
std::int32_t QM_field_format(const char* form_name, const char* field_name, char* out,
                             std::size_t size) noexcept;
// With attribute bit 0x20, the derivation formula of the field's entry
// (numbered by its derivation byte); else empty; attributes. (12501, 12502)
std::int32_t QM_field_derivation(const char* form_name, const char* field_name, char* out,
                                 std::size_t size) noexcept;
// With attribute bit 0x10, the lower and upper limit texts of the field's
// entry (each empty when its offset is 0); else both empty; attributes.
// (12511, 12512)
std::int32_t QM_field_range(const char* form_name, const char* field_name, char* lower,
                            std::size_t lower_size, char* upper, std::size_t upper_size) noexcept;
// view_security / write_security; attributes. (12521, 12522; 12531, 12532)
std::int32_t QM_field_view_security(const char* form_name, const char* field_name) noexcept;
std::int32_t QM_field_write_security(const char* form_name, const char* field_name) noexcept;
// The field's help text (at its help offset in the strings; empty for 0);
// attributes. (12541, 12542)
std::int32_t QM_field_help(const char* form_name, const char* field_name, char* out,
                           std::size_t size) noexcept;
// colour; attributes. (12551, 12552)
std::int32_t QM_field_colour(const char* form_name, const char* field_name) noexcept;

// ---- Compound indexes (form name, compound index name) ------------------------

// fast_text / unique / compound_unknown / field_count; attributes.
// (12601-12602, 12611-12612, 12621-12622, 12631-12632)
std::int32_t QM_compound_index_type(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_compound_index_unique(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_compound_index_unknown(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_compound_index_fields(const char* form_name, const char* index_name) noexcept;
// Name of the field at key position `position` (0-based); attributes;
// position below the index's field count (else -32). (12641-12643)
std::int32_t QM_compound_index_field_name(const char* form_name, const char* index_name,
                                          std::int32_t position, char* out, std::size_t size) noexcept;
// 4 for a fast-text index, else the key length; attributes. (12651, 12652)
std::int32_t QM_compound_key_size(const char* form_name, const char* index_name) noexcept;
