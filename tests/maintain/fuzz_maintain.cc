// libFuzzer target of the checker and the reorganisation on damaged files:
// a builder-made database (a form with both index schemes, duplicates and
// a compound index, a third of its records deleted) is copied, the input's
// edits are applied to its data file, an index file or the dictionary, and
// the damaged copy is checked, reorganised and checked again. Nothing may
// crash or read outside a buffer; every call answers a code; a
// reorganisation that succeeds leaves indexes that the checker finds sound
// (they are rebuilt from the data file, whatever the old ones held); and
// once the session is closed no file stays open and no heap block is left.
//
// Input: one byte choosing the file, then edits of 4 bytes each (offset,
// 16 bits little-endian, scaled to the file; a value; a mode: set, or cut
// the file there).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "maintain/check_output.h"
#include "maintain/form_check.h"
#include "maintain/reorganize.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/message_sink.h"
#include "tools/builder/builder.h"
#include "util/temp_dir.h"

namespace {

constexpr const char* kForm = "Items";
test_util::TempDir* g_root;

void remove_root() { delete g_root; }

dbbuild::Schema schema() {
  using namespace dbbuild;
  Schema s;
  s.database_name = "FUZZ";
  s.letter = 'F';
  s.dictionary_version = DictionaryVersion::V5;
  s.users = {{"ADMIN", "PW", 1, "", "", 0, false}};
  s.index_records = Schema::IndexRecords::LiveAndDeleted;
  FormDef f;
  f.name = kForm;
  f.type = 0x0004;
  f.fields = {field_def("Code", kText, 6, kIndexed | kUnique), field_def("Qty", kNumber, 2, kIndexed),
              field_def("Label", kText, 30, kIndexed)};
  f.fields[2].index_scheme = 1;
  f.compound_indexes.push_back({"QtyCode", -1, {"Qty", "Code"}, false, false, 0, 0});
  for (int i = 0; i < 60; ++i) {
    Record r;
    r.values = {{"Code", Value::of_text("C" + std::to_string(100 + i))},
                {"Qty", Value::of_integer(i % 5)},
                {"Label", Value::of_text("label " + std::to_string((i * 7) % 13))}};
    r.deleted = i % 3 == 0;
    f.records.push_back(r);
  }
  s.forms.push_back(f);
  return s;
}

void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to);
}

// The files of the form and the dictionary, in the work copy.
std::vector<std::filesystem::path> damageable(const std::filesystem::path& db) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(db)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ITEM", 0) == 0 || name.rfind("RDRR", 0) == 0) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void damage(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.empty()) return;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::size_t offset =
        (static_cast<std::size_t>(data[at]) | static_cast<std::size_t>(data[at + 1]) << 8) * bytes.size() /
        65536;
    if (data[at + 3] % 16 == 0) {
      bytes.resize(offset);
      if (bytes.empty()) break;
    } else {
      bytes[offset] = static_cast<char>(data[at + 2]);
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool open(const std::filesystem::path& db, const std::filesystem::path& de) {
  QM* env = nullptr;
  DB* connection = nullptr;
  DS* statement = nullptr;
  if (QM_open_env(&env) != 0 || QM_open_connection(&connection) != 0 || QM_open_statement(&statement) != 0)
    std::abort();
  QM_set_lock_timeout(0);
  if (QM_set_DataEase_directory(de.c_str()) != 0) std::abort();
  return QM_open_database(db.c_str(), 'F') == 0 && QM_user_sign_on("ADMIN", "PW") == 1;
}

// Findings of the form that name an index.
std::size_t index_findings(const std::vector<CheckFinding>& findings) {
  std::size_t n = 0;
  for (const CheckFinding& f : findings) n += f.index.empty() ? 0 : 1;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_root == nullptr) {
    platform::message_sink_set_suppressed(true);
    g_root = new test_util::TempDir("varnholt-fuzz-maintain");
    std::atexit(remove_root);
    std::string error;
    if (dbbuild::write_database(schema(), (*g_root / "pristine").string(), (*g_root / "de").string(),
                                &error) != dbbuild::kBuildOk)
      std::abort();
  }
  const std::filesystem::path db = *g_root / "db";
  const std::filesystem::path de = *g_root / "de";
  copy_tree(*g_root / "pristine", db);
  const std::size_t blocks_before = platform::heap_block_count();
  const std::size_t files_before = platform::file_open_count();
  if (size > 0) {
    const std::vector<std::filesystem::path> files = damageable(db);
    damage(files[data[0] % files.size()], data + 1, size - 1);
  }
  if (open(db, de) && QM_open_form(kForm, "") >= 0) {
    std::vector<CheckFinding> findings;
    QM_check_form(kForm, findings);
    if (QM_reorganize_form(kForm) == 0) {
      findings.clear();
      const std::int32_t rc = QM_check_form(kForm, findings);
      if (rc >= 0 && index_findings(findings) != 0) {
        print_findings(findings, stderr);
        std::abort();
      }
    }
    QM_close_form(kForm);
  }
  QM_close_env();
  if (platform::file_open_count() != files_before) std::abort();
  if (platform::heap_block_count() != blocks_before) std::abort();
  return 0;
}
