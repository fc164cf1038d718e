// The schema as JSON. Every member is optional unless marked; unknown members
// are errors. Texts are UTF-8 and become code page 437.
//
// {
//   "database": {
//     "name": "SALES",                  (required) database name
//     "letter": "B",                    database letter, A-Z or 0-9 (default A)
//     "dictionary_version": 5,          5, 8 or "oldest" (default 5)
//     "dataease_version": 4,            byte 2 of an oldest-layout dictionary (default 4)
//     "key": "0A0B0C0D",                database key part, 8 hex digits
//     "language": 3, "date_standard": 1, "base_year": 50, "network_type": 0,
//     "form_lock": 0, "record_lock": 0,
//     "definition_version": 9, "sql_version": 0,   defaults of the forms
//     "system_forms": true,             write "Users" and "Configuration"
//     "users_type": 5, "configuration_type": 1,    their type words
//     "check_records": true,            refuse blank required fields, duplicate unique keys
//     "index_records": "live"           what the index files hold: "none", "live" (one
//                                       entry per live record) or "live_and_deleted"
//                                       (all records added, the deleted ones removed)
//   },
//   "ztermdef": { "file_type": 1, "lock_segments": [6 numbers], "sort_table": [256 numbers] }
//               or false (no ZTERMDEF),
//   "users": [ { "name": "ANN", "password": "SECRET", "level": 1, "screen_style": "",
//                "startup_menu": "", "help_level": 0, "deleted": false } ],
//   "forms": [ {
//     "name": "Customers",              (required)
//     "type": 4 or "0x0004",            type word
//     "data_file": "CUST.DBM", "key": "01020304", "deleted": false,
//     "definition_version": 9, "sql_version": 0, "tagged": false, "protected": false,
//     "write_definition": true,
//     "security": { "view": 0, "modify": 0, "enter": 0, "delete": 0, "other": [5 numbers] },
//     "help": "text", "record_length": 80,
//     "fields": [ {
//       "name": "Customer No",          (required)
//       "type": "text" | "numeric string" | "number" | "date" | "time" | "choice" | "long text" | 1-255,
//       "numeric_type": 0, "length": 4, "display_size": 6, "significant_digits": 0,
//       "format": 0, "mask": "000-00-0000",
//       "attributes": ["required", "indexed", "unique", "range", "derived", "not stored", "virtual"] or
//       0-255, "fast_text": false, "index_type": 0, "index_scheme": 0, "view_security": 0, "write_security":
//       0, "colour": 0, "help": "text", "choices": ["North", "South"], "range": ["lower" or null, "upper" or
//       null], "derivation": "formula", "position": 3
//     } ],
//     "compound_indexes": [ { "name": "By Region", "number": 1, "fields": ["Region", "Name"],
//                             "unique": false, "fast_text": false, "unknown": 0, "scheme": 0 } ],
//     "default_record": { "Region": "North" },
//     "records": [ { "Customer No": 1, "Name": "Ann", "$deleted": true } ]
//   } ]
// }
//
// Record values: a string (a text, date, time or choice name), a number, null
// (blank), or {"hex": "0080"} for the stored bytes themselves.
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

using nlohmann::json;

// Keeps the parser's message instead of throwing it.
class QuietParser : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  // The document is handed to the base class, which fills it in as the text is parsed. The false
  // switches off the base class's own throwing, so a syntax error comes back as a false result.
  // The base lives in the library's detail namespace, which is not a public interface, so a
  // library upgrade can change it.
  explicit QuietParser(json& document) : json_sax_dom_parser(document, false) {}
  // This hides the base class's function of the same name. sax_parse is a template on the parser's
  // type, so it calls this one without any virtual dispatch. Returning false ends the parse, and
  // the base's own error handling is not run.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    message = ex.what();
    return false;
  }
  // Stays empty unless parse_error was called; parse_schema then falls back to a general text.
  std::string message;
};

// Turns the parsed JSON tree into the structs of layout.h. Each method returns false after
// recording one message, and callers stop at once, so the first problem found is the one reported.
// A member that is absent leaves its target untouched, which is how the defaults set in the
// structs survive. Checks here cover shape, range and required members; whether the values of
// different members suit each other is not looked at.
class Reader {
 public:
  // The pointer is kept, not owned, and may be null when the caller wants no message; otherwise
  // the string must outlive the reader.
  explicit Reader(std::string* error) : error_(error) {}

  // Always returns false so that a caller can report and leave in one statement. Paths grow as the
  // reader descends: a length of 300 in the third field of the first form gives
  // "forms[0].fields[2].length: 300 is not between 0 and 255".
  bool fail(const std::string& path, const std::string& message) {
    if (error_ != nullptr) *error_ = path + ": " + message;
    return false;
  }

  // Checks the kind and refuses any key outside the list, so a misspelt optional member is an
  // error and not a silently kept default. A new member must therefore be added to the list as
  // well as read. Missing members are not noticed here; callers test the required ones themselves.
  // A key written twice in the JSON shows up once, because the parser has already kept only its
  // last value.
  bool object(const json& j, const std::string& path, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return fail(path, "an object is expected");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* name : allowed) known = known || it.key() == name;
      if (!known) return fail(path, "unknown member \"" + it.key() + "\"");
    }
    return true;
  }

  // Returns a pointer into the tree, valid as long as the tree is, or null when the name is
  // absent. On a value that is not an object, find gives end(), so the result is null too. A
  // member written as null is present, and gives a pointer to a null value.
  static const json* member(const json& j, const char* name) {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  }

  // Converts one JSON string to code page 437. The target is written only after the whole string
  // has converted, so a failure leaves it as it was.
  bool text(const json& j, const std::string& path, std::string* out) {
    // The kind is tested before get_ref, which throws on a mismatch. Such an exception would end
    // in parse_schema's catch-all and lose the path to the bad member.
    if (!j.is_string()) return fail(path, "a text is expected");
    std::uint32_t bad = 0;
    std::optional<std::string> oem = utf8_to_cp437(j.get_ref<const std::string&>(), &bad);
    if (!oem) {
      char b[16];
      // At least four hex digits, as code points are usually written: the euro sign appears as
      // U+20AC. The longest result, "U+" with eight digits and the terminator, is 11 bytes and
      // fits the buffer.
      std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(bad));
      return fail(path, std::string("character ") + b + " has no code page 437 form");
    }
    *out = std::move(*oem);
    return true;
  }

  // Optional form: success without touching the target when the member is absent. A member that is
  // present but null fails, since null is not a text.
  bool text(const json& j, const char* name, const std::string& path, std::string* out) {
    const json* m = member(j, name);
    return m == nullptr || text(*m, path + "." + name, out);
  }

  // Accepts a JSON integer or a "0x" string and checks it against lo and hi, both inclusive.
  // Numbers written with a fraction or exponent, such as 5.0 or 1e2, are floats to the parser and
  // are refused. The target is written only on success.
  bool integer(const json& j, const std::string& path, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
    std::int64_t v = 0;
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // as well, so this test has to come first. It stops values above 9223372036854775807 from
    // turning negative in the cast.
    if (j.is_number_unsigned()) {
      const std::uint64_t u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(path, "the number is too large");
      }
      v = static_cast<std::int64_t>(u);
    } else if (j.is_number_integer()) {
      v = j.get<std::int64_t>();
    } else if (j.is_string()) {
      // Hexadecimal words ("0x0404") for type words and attributes.
      const std::string& s = j.get_ref<const std::string&>();
      // Two characters of prefix and one to eight digits, so 3 to 10 in all. Eight digits reach at
      // most 0xFFFFFFFF, so the sum below cannot overflow and the cast to a signed 64-bit value
      // keeps it positive.
      if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return fail(path, "a whole number is expected");
      }
      std::uint64_t u = 0;
      for (std::size_t i = 2; i < s.size(); ++i) {
        const int d = hex_digit(s[i]);
        if (d < 0) return fail(path, "\"" + s + "\" is not a hexadecimal number");
        // For "0x0404" the digits 0, 4, 0, 4 give 0, 4, 64 and then 1028.
        u = u * 16 + static_cast<unsigned>(d);
      }
      v = static_cast<std::int64_t>(u);
    } else {
      return fail(path, "a whole number is expected");
    }
    // Applies to decimal and hexadecimal input alike; the message shows the value in decimal, so
    // "0x1FF" for a byte is reported as 511.
    if (v < lo || v > hi) {
      return fail(path,
                  std::to_string(v) + " is not between " + std::to_string(lo) + " and " + std::to_string(hi));
    }
    *out = v;
    return true;
  }

  // Optional form for a target of any integer type. The cast does not check anything itself, so lo
  // and hi must lie within what T can hold; widening them at a call means looking at the type of
  // the target too.
  template <class T>
  bool integer(const json& j, const char* name, const std::string& path, std::int64_t lo, std::int64_t hi,
               T* out) {
    const json* m = member(j, name);
    if (m == nullptr) return true;
    std::int64_t v = 0;
    if (!integer(*m, path + "." + name, lo, hi, &v)) return false;
    *out = static_cast<T>(v);
    return true;
  }

  // Only the JSON words true and false pass. 0, 1 and "true" are errors, and an absent member
  // keeps the default.
  bool boolean(const json& j, const char* name, const std::string& path, bool* out) {
    const json* m = member(j, name);
    if (m == nullptr) return true;
    if (!m->is_boolean()) return fail(path + "." + name, "true or false is expected");
    *out = m->get<bool>();
    return true;
  }

  // Reads two digits per byte, high half first, in either letter case: "0080" gives the bytes 0x00
  // and 0x80. A "0x" prefix or spaces between bytes are refused. A bad digit can leave the bytes
  // before it in the target, so callers must not use the result after a failure.
  bool hex_bytes(const json& j, const std::string& path, std::vector<std::uint8_t>* out) {
    if (!j.is_string()) return fail(path, "hexadecimal digits are expected");
    const std::string& s = j.get_ref<const std::string&>();
    if (s.size() % 2 != 0) return fail(path, "an even number of hexadecimal digits is expected");
    out->clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
      const int hi = hex_digit(s[i]);
      const int lo = hex_digit(s[i + 1]);
      if (hi < 0 || lo < 0) return fail(path, "\"" + s + "\" is not hexadecimal");
      out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
  }

  // An absent key leaves the optional as it was, which lets later code tell "not given" from a
  // given key. The bytes keep the order in which they are written, so "01020304" becomes 1, 2, 3,
  // 4.
  bool key(const json& j, const char* name, const std::string& path,
           std::optional<std::array<std::uint8_t, 4>>* out) {
    const json* m = member(j, name);
    if (m == nullptr) return true;
    std::vector<std::uint8_t> bytes;
    if (!hex_bytes(*m, path + "." + name, &bytes)) return false;
    // hex_bytes accepts any even length, so the size is checked here before the four bytes are
    // picked out by index.
    if (bytes.size() != 4) return fail(path + "." + name, "a key part is 8 hexadecimal digits");
    *out = std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
  }

  // The JSON kind alone decides the kind of value, without regard to the type of the field it is
  // for: 1 is an integer, 1.0 a real, "1" a text. A string such as "0x10" stays a text here,
  // because only integer() reads hexadecimal words. True, false and lists are refused.
  bool value(const json& j, const std::string& path, Value* out) {
    if (j.is_null()) {
      *out = Value::blank();
    } else if (j.is_number_float()) {
      *out = Value::of_real(j.get<double>());
    } else if (j.is_number()) {
      std::int64_t v = 0;
      // The full 64-bit range is passed, so the only failure left is an unsigned number above the
      // signed maximum.
      if (!integer(j, path, std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max(), &v)) {
        return false;
      }
      *out = Value::of_integer(v);
    } else if (j.is_string()) {
      std::string t;
      if (!text(j, path, &t)) return false;
      *out = Value::of_text(std::move(t));
    } else if (j.is_object()) {
      // When object() fails it has already stored its own message; the fail below replaces it with
      // one that shows the expected form. The test for "hex" also makes the dereference of
      // member() further down valid.
      if (!object(j, path, {"hex"}) || member(j, "hex") == nullptr) {
        return fail(path, "a value object is {\"hex\": \"...\"}");
      }
      std::vector<std::uint8_t> bytes;
      if (!hex_bytes(*member(j, "hex"), path + ".hex", &bytes)) return false;
      *out = Value::of_bytes(std::move(bytes));
    } else {
      return fail(path, "a value is a text, a number, null or {\"hex\": \"...\"}");
    }
    return true;
  }

  // Fills a list of name and value pairs for a record or a default record. The library keeps
  // object members sorted by key, so the pairs come out in key order and not in the order of the
  // JSON text: "Name" precedes "Region" however they were written. Names are not matched against
  // the form's fields here.
  bool values(const json& j, const std::string& path, std::vector<FieldValue>* out, bool* deleted) {
    if (!j.is_object()) return fail(path, "a record is an object of field values");
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string where = path + "[\"" + it.key() + "\"]";
      if (it.key() == "$deleted") {
        // A null pointer means that the caller has no deleted state, as with a default record, and
        // then the member is an error whatever its value.
        if (deleted == nullptr || !it->is_boolean())
          return fail(where, "\"$deleted\" is true or false, in records");
        *deleted = it->get<bool>();
        continue;
      }
      FieldValue fv;
      // Keys are UTF-8 like other texts. Wrapping the key in a json value sends it through the
      // same conversion, so the stored name can be compared with field names, which are in code
      // page 437 as well.
      if (!text(json(it.key()), where, &fv.field) || !value(*it, where, &fv.value)) return false;
      out->push_back(std::move(fv));
    }
    return true;
  }

  // Reads the database member. Members that take a word, or a choice of words and numbers, are
  // handled one by one; the plain numbers and flags follow in one chain.
  bool database(const json& j, Schema* s) {
    const std::string p = "database";
    if (!object(
            j, p,
            {"name", "letter", "dictionary_version", "dataease_version", "key", "language", "date_standard",
             "base_year", "network_type", "form_lock", "record_lock", "definition_version", "sql_version",
             "system_forms", "users_type", "configuration_type", "check_records", "index_records"})) {
      return false;
    }
    // Tested apart from the reading below, because text() treats an absent member as success.
    if (member(j, "name") == nullptr) return fail(p, "the database needs a \"name\"");
    if (!text(j, "name", p, &s->database_name)) return false;
    if (const json* m = member(j, "letter")) {
      std::string letter;
      if (!text(*m, p + ".letter", &letter)) return false;
      // The length is counted after conversion, where each character is one byte, so it is a count
      // of characters and not of UTF-8 bytes.
      if (letter.size() != 1) return fail(p + ".letter", "the letter is one character");
      // Lower case is folded to upper, so "b" is stored as 'B'; a digit passes through unchanged.
      s->letter = letter[0] >= 'a' && letter[0] <= 'z' ? static_cast<char>(letter[0] - 'a' + 'A') : letter[0];
    }
    // Read without integer(), so a hexadecimal string such as "0x05" is not accepted here, nor is
    // 5.0.
    if (const json* m = member(j, "dictionary_version")) {
      if (m->is_string() && m->get_ref<const std::string&>() == "oldest") {
        s->dictionary_version = DictionaryVersion::Oldest;
      } else if (m->is_number_integer() && (m->get<std::int64_t>() == 5 || m->get<std::int64_t>() == 8)) {
        s->dictionary_version = m->get<std::int64_t>() == 5 ? DictionaryVersion::V5 : DictionaryVersion::V8;
      } else {
        return fail(p + ".dictionary_version", "5, 8 or \"oldest\" is expected");
      }
    }
    if (const json* m = member(j, "index_records")) {
      // Anything but a string becomes an empty text, which matches none of the names and so
      // reaches the same error as a wrong word.
      const std::string v = m->is_string() ? m->get<std::string>() : "";
      if (v == "none") {
        s->index_records = Schema::IndexRecords::None;
      } else if (v == "live") {
        s->index_records = Schema::IndexRecords::Live;
      } else if (v == "live_and_deleted") {
        s->index_records = Schema::IndexRecords::LiveAndDeleted;
      } else {
        return fail(p + ".index_records", "\"none\", \"live\" or \"live_and_deleted\" is expected");
      }
    }
    // The chain stops at its first false, so the recorded message is not overwritten by a later
    // member. The limits are those of a byte, or of a 16-bit word for the type words, except for
    // base_year, which is a year within a century.
    return integer(j, "dataease_version", p, 0, 255, &s->dataease_version) && key(j, "key", p, &s->key) &&
           integer(j, "language", p, 0, 255, &s->language) &&
           integer(j, "date_standard", p, 0, 255, &s->date_standard) &&
           integer(j, "base_year", p, 0, 99, &s->base_year) &&
           integer(j, "network_type", p, 0, 255, &s->network_type) &&
           integer(j, "form_lock", p, 0, 255, &s->form_lock) &&
           integer(j, "record_lock", p, 0, 255, &s->record_lock) &&
           integer(j, "definition_version", p, 0, 255, &s->definition_version) &&
           integer(j, "sql_version", p, 0, 255, &s->sql_version) &&
           boolean(j, "system_forms", p, &s->system_forms) &&
           integer(j, "users_type", p, 0, 0xFFFF, &s->users_type) &&
           integer(j, "configuration_type", p, 0, 0xFFFF, &s->configuration_type) &&
           boolean(j, "check_records", p, &s->check_records);
  }

  // Takes either a boolean or an object of settings. A boolean sets only the write flag, so true
  // keeps the other settings at their defaults; an object leaves the flag as the struct sets it.
  bool ztermdef(const json& j, ZtermdefSettings* z) {
    const std::string p = "ztermdef";
    if (j.is_boolean()) {
      z->write = j.get<bool>();
      return true;
    }
    if (!object(j, p, {"file_type", "lock_segments", "sort_table"})) return false;
    if (!integer(j, "file_type", p, 0, 255, &z->file_type)) return false;
    if (const json* m = member(j, "lock_segments")) {
      // There is no partial form: the list must have all six numbers, and the loop below relies on
      // that size.
      if (!m->is_array() || m->size() != 6) return fail(p + ".lock_segments", "six numbers are expected");
      for (std::size_t i = 0; i < 6; ++i) {
        std::int64_t v = 0;
        // Segments are signed and may use the full 32-bit range, so negative numbers pass, and the
        // cast below loses nothing.
        if (!integer((*m)[i], p + ".lock_segments[" + std::to_string(i) + "]",
                     std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                     &v)) {
          return false;
        }
        z->lock_segments[i] = static_cast<std::int32_t>(v);
      }
    }
    if (const json* m = member(j, "sort_table")) {
      if (!m->is_array() || m->size() != 256) return fail(p + ".sort_table", "256 numbers are expected");
      // Filled aside and assigned once all 256 entries have passed, so the settings never hold a
      // half-read table. Entry i of the list becomes byte i.
      std::array<std::uint8_t, 256> table{};
      for (std::size_t i = 0; i < 256; ++i) {
        std::int64_t v = 0;
        if (!integer((*m)[i], p + ".sort_table[" + std::to_string(i) + "]", 0, 255, &v)) return false;
        table[i] = static_cast<std::uint8_t>(v);
      }
      z->sort_table = table;
    }
    return true;
  }

  // Only the name is required. The level must be 1 to 9 when given; left out, it keeps the
  // struct's default.
  bool user(const json& j, const std::string& p, UserDef* u) {
    if (!object(j, p,
                {"name", "password", "level", "screen_style", "startup_menu", "help_level", "deleted"})) {
      return false;
    }
    if (member(j, "name") == nullptr) return fail(p, "a user needs a \"name\"");
    return text(j, "name", p, &u->name) && text(j, "password", p, &u->password) &&
           integer(j, "level", p, 1, 9, &u->level) && text(j, "screen_style", p, &u->screen_style) &&
           text(j, "startup_menu", p, &u->startup_menu) &&
           integer(j, "help_level", p, 0, 255, &u->help_level) && boolean(j, "deleted", p, &u->deleted);
  }

  // Maps a type name to its code, or takes the code as a number. The names must match exactly, so
  // "Text" is unknown. Every string is looked up as a name, so a hexadecimal string, which
  // integer() would take, is refused here.
  bool field_type(const json& j, const std::string& p, std::uint8_t* out) {
    if (j.is_string()) {
      static const std::pair<const char*, std::uint8_t> kNames[] = {
          {"text", kText},         {"numeric string", kNumericString},
          {"number", kNumber},     {"date", kDate},
          {"time", kTime},         {"choice", kChoice},
          {"long text", kLongText}};
      for (const auto& [name, type] : kNames) {
        if (j.get_ref<const std::string&>() == name) {
          *out = type;
          return true;
        }
      }
      return fail(p, "unknown field type \"" + j.get_ref<const std::string&>() +
                         "\" (text, numeric string, number, date, time, choice, long text, or a number)");
    }
    std::int64_t v = 0;
    if (!integer(j, p, 0, 255, &v)) return false;
    *out = static_cast<std::uint8_t>(v);
    return true;
  }

  // Accepts the attribute byte itself, as a number or a "0x" string, or a list of names whose bits
  // are combined. A single name must still be in a list: "required" on its own is read as a number
  // and fails.
  bool attributes(const json& j, const std::string& p, std::uint8_t* out) {
    if (!j.is_array()) {
      std::int64_t v = 0;
      if (!integer(j, p, 0, 255, &v)) return false;
      *out = static_cast<std::uint8_t>(v);
      return true;
    }
    static const std::pair<const char*, std::uint8_t> kNames[] = {
        {"required", kRequired}, {"indexed", kIndexed},      {"unique", kUnique},  {"range", kRange},
        {"derived", kDerived},   {"not stored", kNotStored}, {"virtual", kVirtual}};
    // Collected with OR, so order does not matter and a repeated name has no further effect. An
    // empty list gives 0, no attributes.
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < j.size(); ++i) {
      const std::string where = p + "[" + std::to_string(i) + "]";
      if (!j[i].is_string()) return fail(where, "an attribute name is expected");
      bool known = false;
      for (const auto& [name, bit] : kNames) {
        if (j[i].get_ref<const std::string&>() == name) {
          bits |= bit;
          known = true;
        }
      }
      if (!known) {
        return fail(where, "unknown attribute \"" + j[i].get_ref<const std::string&>() +
                               "\" (required, indexed, unique, range, derived, not stored, virtual)");
      }
    }
    *out = bits;
    return true;
  }

  // Unlike text(), this takes null as a proper answer meaning "no value", so that one end of a
  // range can be left open.
  bool optional_text(const json& j, const std::string& p, std::optional<std::string>* out) {
    if (j.is_null()) {
      out->reset();
      return true;
    }
    std::string t;
    if (!text(j, p, &t)) return false;
    *out = std::move(t);
    return true;
  }

  // Reads one field definition into a fresh FieldDef supplied by form().
  bool field(const json& j, const std::string& p, FieldDef* f) {
    if (!object(j, p, {"name",          "type",           "numeric_type",
                       "length",        "display_size",   "significant_digits",
                       "format",        "mask",           "attributes",
                       "fast_text",     "index_type",     "index_scheme",
                       "view_security", "write_security", "colour",
                       "help",          "choices",        "range",
                       "derivation",    "position"})) {
      return false;
    }
    if (member(j, "name") == nullptr) return fail(p, "a field needs a \"name\"");
    if (!text(j, "name", p, &f->name)) return false;
    // Type and attributes go through their own readers because they also accept names, which
    // integer() would refuse.
    if (const json* m = member(j, "type"); m != nullptr && !field_type(*m, p + ".type", &f->type))
      return false;
    if (const json* m = member(j, "attributes");
        m != nullptr && !attributes(*m, p + ".attributes", &f->attributes)) {
      return false;
    }
    // Read into a local because the flag is not a member of its own in the definition, but a bit
    // of index_type.
    bool fast = false;
    if (!boolean(j, "fast_text", p, &fast)) return false;
    if (!integer(j, "numeric_type", p, 0, 255, &f->numeric_type) ||
        !integer(j, "length", p, 0, 255, &f->length) ||
        !integer(j, "display_size", p, 0, 255, &f->display_size) ||
        !integer(j, "significant_digits", p, 0, 255, &f->significant_digits) ||
        !integer(j, "format", p, 0, 255, &f->format) || !text(j, "mask", p, &f->mask) ||
        !integer(j, "index_type", p, 0, 255, &f->index_type) ||
        !integer(j, "index_scheme", p, 0, 1, &f->index_scheme) ||
        !integer(j, "view_security", p, 0, 15, &f->view_security) ||
        !integer(j, "write_security", p, 0, 15, &f->write_security) ||
        !integer(j, "colour", p, 0, 255, &f->colour) || !text(j, "help", p, &f->help) ||
        !integer(j, "position", p, 0, 0xFFFF, &f->position)) {
      return false;
    }
    // Must follow the reading of index_type, which assigns the whole byte and would wipe out the
    // bit. A false or absent fast_text does not clear the bit if index_type already has it.
    if (fast) f->index_type |= kFastText;
    if (const json* m = member(j, "choices")) {
      if (!m->is_array()) return fail(p + ".choices", "a list of choice names is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        std::string name;
        if (!text((*m)[i], p + ".choices[" + std::to_string(i) + "]", &name)) return false;
        // The order of the list is kept. A choice written as a number is refused by text().
        f->choices.push_back(std::move(name));
      }
    }
    if (const json* m = member(j, "range")) {
      // Both places must be there even when one end is open: ["10", null] has a lower limit of 10
      // and no upper one. Limits are texts, so [10, null] fails.
      if (!m->is_array() || m->size() != 2)
        return fail(p + ".range", "[lower, upper] is expected (null for none)");
      if (!optional_text((*m)[0], p + ".range[0]", &f->range_lower) ||
          !optional_text((*m)[1], p + ".range[1]", &f->range_upper)) {
        return false;
      }
      // [null, null] is refused, because a range without limits is better expressed by leaving the
      // member out.
      if (!f->range_lower && !f->range_upper)
        return fail(p + ".range", "a range needs a lower or an upper limit");
    }
    if (const json* m = member(j, "derivation")) {
      std::string t;
      if (!text(*m, p + ".derivation", &t)) return false;
      f->derivation = std::move(t);
    }
    return true;
  }

  // Reads one compound index. The name and the list of fields are required. Here unique and
  // fast_text stay separate flags, where a field folds fast_text into its index_type.
  bool compound(const json& j, const std::string& p, CompoundIndexDef* x) {
    if (!object(j, p, {"name", "number", "fields", "unique", "fast_text", "unknown", "scheme"})) return false;
    if (member(j, "name") == nullptr) return fail(p, "a compound index needs a \"name\"");
    if (!text(j, "name", p, &x->name) || !integer(j, "number", p, 0, 255, &x->number) ||
        !boolean(j, "unique", p, &x->unique) || !boolean(j, "fast_text", p, &x->fast_text) ||
        !integer(j, "unknown", p, 0, 0xFFFF, &x->unknown) || !integer(j, "scheme", p, 0, 1, &x->scheme)) {
      return false;
    }
    const json* m = member(j, "fields");
    // One message serves both a missing list and a member of the wrong kind. The field names are
    // stored in the order given and are not looked up in the form here.
    if (m == nullptr || !m->is_array()) return fail(p + ".fields", "a list of field names is expected");
    for (std::size_t i = 0; i < m->size(); ++i) {
      std::string name;
      if (!text((*m)[i], p + ".fields[" + std::to_string(i) + "]", &name)) return false;
      x->fields.push_back(std::move(name));
    }
    return true;
  }

  // Reads one form. Single members come first, then security, fields, indexes, the default record
  // and the records, so with several mistakes the one met first in this order is reported.
  bool form(const json& j, const std::string& p, FormDef* f) {
    if (!object(j, p,
                {"name", "type", "data_file", "key", "deleted", "definition_version", "sql_version", "tagged",
                 "protected", "write_definition", "security", "help", "record_length", "fields",
                 "compound_indexes", "default_record", "records"})) {
      return false;
    }
    if (member(j, "name") == nullptr) return fail(p, "a form needs a \"name\"");
    if (!text(j, "name", p, &f->name) || !integer(j, "type", p, 0, 0xFFFF, &f->type) ||
        !text(j, "data_file", p, &f->data_file) || !key(j, "key", p, &f->key) ||
        !boolean(j, "deleted", p, &f->deleted) ||
        !integer(j, "definition_version", p, 0, 255, &f->definition_version) ||
        !integer(j, "sql_version", p, 0, 255, &f->sql_version) || !boolean(j, "tagged", p, &f->tagged) ||
        !boolean(j, "protected", p, &f->protected_) ||
        !boolean(j, "write_definition", p, &f->write_definition) || !text(j, "help", p, &f->help) ||
        !integer(j, "record_length", p, 0, 0xFFFF, &f->record_length)) {
      return false;
    }
    if (const json* m = member(j, "security")) {
      const std::string q = p + ".security";
      // object() comes first in the condition, so the reads after it run only on a real object
      // with known members.
      if (!object(*m, q, {"view", "modify", "enter", "delete", "other"}) ||
          !integer(*m, "view", q, 0, 255, &f->view_security) ||
          !integer(*m, "modify", q, 0, 255, &f->modify_security) ||
          !integer(*m, "enter", q, 0, 255, &f->enter_security) ||
          !integer(*m, "delete", q, 0, 255, &f->delete_security)) {
        return false;
      }
      if (const json* o = member(*m, "other")) {
        // Exactly five, to match the five elements written by index below; a shorter list is not
        // padded.
        if (!o->is_array() || o->size() != 5) return fail(q + ".other", "five numbers are expected");
        for (std::size_t i = 0; i < 5; ++i) {
          std::int64_t v = 0;
          if (!integer((*o)[i], q + ".other[" + std::to_string(i) + "]", 0, 255, &v)) return false;
          f->other_security[i] = static_cast<std::uint8_t>(v);
        }
      }
    }
    if (const json* m = member(j, "fields")) {
      if (!m->is_array()) return fail(p + ".fields", "a list of fields is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        // A new FieldDef for each turn, so members left out of one field take the defaults and not
        // the values of the field before.
        FieldDef fs;
        if (!field((*m)[i], p + ".fields[" + std::to_string(i) + "]", &fs)) return false;
        f->fields.push_back(std::move(fs));
      }
    }
    if (const json* m = member(j, "compound_indexes")) {
      if (!m->is_array()) return fail(p + ".compound_indexes", "a list of indexes is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        CompoundIndexDef x;
        if (!compound((*m)[i], p + ".compound_indexes[" + std::to_string(i) + "]", &x)) return false;
        f->compound_indexes.push_back(std::move(x));
      }
    }
    if (const json* m = member(j, "default_record")) {
      std::vector<FieldValue> v;
      // The null pointer makes "$deleted" an error in a default record.
      if (!values(*m, p + ".default_record", &v, nullptr)) return false;
      // Assigned only when the member is present; otherwise the form keeps what its struct starts
      // with.
      f->default_record = std::move(v);
    }
    if (const json* m = member(j, "records")) {
      if (!m->is_array()) return fail(p + ".records", "a list of records is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        Record r;
        // The deleted flag keeps the default of Record unless "$deleted" is given. Records are
        // stored in the order of the list.
        if (!values((*m)[i], p + ".records[" + std::to_string(i) + "]", &r.values, &r.deleted)) return false;
        f->records.push_back(std::move(r));
      }
    }
    return true;
  }

  // Reads the root object. Only the database is required; without users or forms, nothing is added
  // to those lists. This order also fixes which error is found first: the database, then ztermdef,
  // users and forms.
  bool schema(const json& root, Schema* s) {
    if (!object(root, "schema", {"database", "ztermdef", "users", "forms"})) return false;
    const json* db = member(root, "database");
    if (db == nullptr) return fail("schema", "a \"database\" member is needed");
    if (!database(*db, s)) return false;
    // The null test must stay ahead of the dereference; an absent ztermdef counts as success and
    // keeps the default settings.
    if (const json* m = member(root, "ztermdef"); m != nullptr && !ztermdef(*m, &s->ztermdef)) return false;
    if (const json* m = member(root, "users")) {
      if (!m->is_array()) return fail("users", "a list of users is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        UserDef u;
        if (!user((*m)[i], "users[" + std::to_string(i) + "]", &u)) return false;
        s->users.push_back(std::move(u));
      }
    }
    if (const json* m = member(root, "forms")) {
      if (!m->is_array()) return fail("forms", "a list of forms is expected");
      for (std::size_t i = 0; i < m->size(); ++i) {
        FormDef f;
        if (!form((*m)[i], "forms[" + std::to_string(i) + "]", &f)) return false;
        s->forms.push_back(std::move(f));
      }
    }
    return true;
  }

 private:
  // Returns 0 to 15, or -1 for any other character. Callers must test for the negative result
  // before they use it in arithmetic.
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Null when no message is wanted; fail() is the one place that writes through it.
  std::string* error_;
};

}  // namespace

// Parses the text, reads it into a local Schema and hands that over only when everything has
// passed, so on failure the caller's schema is unchanged. The return value is kBuildOk,
// kBuildBadSchema for bad syntax or content, or kBuildNoMemory. The error pointer may be null, and
// the string is left alone on success. No exception from parsing or reading leaves the function
// through the try block.
int parse_schema(const std::string& text, Schema* schema, std::string* error) {
  try {
    json root;
    QuietParser parser(root);
    // The parser reports a syntax error through its return value and message, since it does not
    // throw. By default sax_parse also refuses further text after the document, and comments
    // within it.
    if (!json::sax_parse(text, &parser) || root.is_discarded()) {
      if (error != nullptr) *error = parser.message.empty() ? "the schema is not JSON" : parser.message;
      return kBuildBadSchema;
    }
    Schema parsed;
    Reader reader(error);
    if (!reader.schema(root, &parsed)) return kBuildBadSchema;
    *schema = std::move(parsed);
    return kBuildOk;
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = "out of memory";
    return kBuildNoMemory;
  } catch (...) {
    if (error != nullptr) *error = "the schema could not be read";
    return kBuildBadSchema;
  }
}

}  // namespace dbbuild
