// Index files: B.Inn for the index of field nn - 1, B.Mnn for compound index
// nn (two upper-case hex digits). The builder lays them out empty: block 0,
// the control record, and no tables; then, when the schema asks for it, the
// engine's own index maintenance adds the records to them (below), so that
// their tables, splits and duplicates chains are what the engine and
// DataEase write. The index is held in memory while it is built, as a
// rebuild of an index holds it: a split then keeps its lower half in its own
// block rather than copying it to a new one (which a file others read needs,
// and which leaves the old block unreachable), so the file has no unused
// block and is the very file a rebuild from the data file writes.
//
// Control record (512 bytes, all numbers little-endian, other bytes 0):
//
//   offset  size  contents
//   0       2     0
//   2       4     blocks in the file: 1
//   6       1     0
//   7       1     flags: 0x08 for scheme 1 (one entry per record)
//   8       2     key length
//   10      2     entries per table: 504 / (key length + 9)
//   12      2     12
//   14      4     last duplicates table: 0
//   18      4     first (root) table: -1, the index is empty
//   22      2     number of key fields
//   24      2     record offset of the first key field
//   26      2     key size of the first key field
//   28      1     field type of the first key field
//   29      1     numeric type of the first key field
//   30      2     0
// DataEase 5 databases also: field index, the key size at 32 (2 bytes);
// compound index, per key field k at 48 + 10k: record offset, key size,
// field size, field type, field number + 1 (2 bytes each), and the first 20
// characters of the index name at 148.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "index/index_file.h"
#include "index/index_keys.h"
#include "index/index_maintenance.h"
#include "index/private_blocks.h"
#include "platform/heap.h"
#include "tools/builder/layout.h"

namespace dbbuild {

namespace {

constexpr std::size_t kBlock = 512;

std::vector<std::uint8_t> control_record(const Layout& layout, const LaidForm& form, bool compound,
                                         std::uint16_t key_length, std::uint8_t scheme,
                                         const std::vector<std::size_t>& key_fields,
                                         const std::string& name) {
  std::vector<std::uint8_t> b(kBlock, 0);
  put32(b, 2, 1);
  b[7] = scheme != 0 ? 0x08 : 0x00;
  put16(b, 8, key_length);
  put16(b, 10, static_cast<std::uint16_t>(504 / (key_length + 9)));
  put16(b, 12, 12);
  put32(b, 14, 0);
  put32(b, 18, 0xFFFFFFFFu);
  put16(b, 22, static_cast<std::uint16_t>(key_fields.size()));
  const LaidField& first = form.fields[key_fields.front()];
  put16(b, 24, first.position);
  put16(b, 26, first.key_size);
  b[28] = first.type;
  b[29] = first.numeric_type;
  if (layout.version == 5) {
    if (!compound) {
      put16(b, 32, first.key_size);
    } else {
      for (std::size_t k = 0; k < key_fields.size(); ++k) {
        const LaidField& f = form.fields[key_fields[k]];
        const std::size_t at = 48 + 10 * k;
        put16(b, at, f.position);
        put16(b, at + 2, f.key_size);
        put16(b, at + 4, f.engine_length);
        put16(b, at + 6, f.type);
        put16(b, at + 8, static_cast<std::uint16_t>(key_fields[k] + 1));
      }
      put_text(b, 148, name, 20);
    }
  }
  return b;
}

std::string extension(char letter, unsigned number) {
  char b[8];
  std::snprintf(b, sizeof b, ".%c%02X", letter, number & 0xFFu);
  return b;
}

}  // namespace

std::vector<OutputFile> index_files(const Layout& layout, const LaidForm& form) {
  std::vector<OutputFile> files;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const LaidField& f = form.fields[i];
    if (!f.has_index) continue;
    const bool fast = (f.def.index_type & kFastText) != 0;
    OutputFile file;
    file.name = form.base + extension('I', static_cast<unsigned>(i + 1));
    file.bytes =
        control_record(layout, form, false, fast ? 4 : f.key_size, f.def.index_scheme, {i}, f.def.name);
    files.push_back(std::move(file));
  }
  for (const LaidCompound& x : form.compounds) {
    OutputFile file;
    file.name = form.base + extension('M', x.number);
    file.bytes = control_record(layout, form, true, x.key_length, x.def.scheme, x.fields, x.def.name);
    files.push_back(std::move(file));
  }
  return files;
}

namespace {

int fail(std::string* error, int code, const std::string& message) {
  if (error != nullptr) *error = message;
  return code;
}

// A private engine session for the maintenance of one form's index files:
// its own environment, connection and statement, and a form entry described
// from the layout. The caller's current engine objects come back when it
// ends.
class IndexSession {
 public:
  IndexSession() : saved_(QMI_context()) {}
  ~IndexSession() {
    if (env_ != nullptr) {
      QM_set_env(env_);
      if (ds_ != nullptr) QM_set_statement(ds_);
      if (db_ != nullptr) db_->form = ds_ != nullptr && ds_->forms != nullptr ? &ds_->forms[0] : nullptr;
      if (db_ != nullptr && db_->form != nullptr) QMI_close_indices();
      QM_close_env();
    }
    EngineContext& now = QMI_context();
    now.env = saved_.env;
    now.connection = saved_.connection;
    now.statement = saved_.statement;
  }
  IndexSession(const IndexSession&) = delete;
  IndexSession& operator=(const IndexSession&) = delete;

  bool open(const Layout& layout, const LaidForm& laid, const std::string& directory) {
    if (QM_open_env(&env_) != 0 || QM_open_connection(&db_) != 0 || QM_open_statement(&ds_) != 0)
      return false;
    db_->database_directory = platform::heap_strdup(directory.c_str(), "build directory");
    if (db_->database_directory == nullptr) return false;
    db_->DataEase_version = layout.version;
    const Schema& schema = *layout.schema;
    const std::array<std::uint8_t, 256> table =
        schema.ztermdef.sort_table ? *schema.ztermdef.sort_table : default_sort_table();
    std::memcpy(db_->sort_table, table.data(), table.size());
    // A six-digit date is ordered by the date standard and base year its
    // readers use: those of a version-8 database take 0 and 0 whatever its
    // configuration record says (the data writer stores its dates so too).
    const bool v8 = schema.dictionary_version == DictionaryVersion::V8;
    db_->date_standard = static_cast<std::int8_t>(v8 ? 0 : schema.date_standard);
    db_->base_year = static_cast<std::int8_t>(v8 ? 0 : schema.base_year);
    ds_->forms = static_cast<Form*>(platform::heap_alloc(sizeof(Form), "build form"));
    if (ds_->forms == nullptr) return false;
    ds_->form_count = 1;
    Form& form = ds_->forms[0];
    form.current_record = -1;
    const std::string data_file = laid.base + ".DBM";
    std::memcpy(form.data_file, data_file.data(), std::min(data_file.size(), sizeof form.data_file));
    form.record_length = laid.record_length;
    form.fields =
        static_cast<Field*>(platform::heap_alloc(sizeof(Field) * (laid.fields.size() + 1), "build fields"));
    if (form.fields == nullptr) return false;
    form.field_count = static_cast<std::uint8_t>(laid.fields.size());
    db_->form = &form;
    for (std::size_t i = 0; i < laid.fields.size(); ++i) {
      const LaidField& from = laid.fields[i];
      Field& f = form.fields[i];
      std::memcpy(f.name, from.def.name.data(), std::min<std::size_t>(from.def.name.size(), 20));
      f.type = from.type;
      f.numeric_type = from.numeric_type;
      f.display_size = from.display_size;
      f.significant_digits = from.significant_digits;
      f.data_length = static_cast<std::uint8_t>(from.engine_length);
      f.position = from.position;
      f.key_size = from.key_size;
      f.attributes = from.attributes;
      f.index_type = from.def.index_type;
      f.index_slot = kNoIndexSlot;
      db_->field = &f;
      QMI_set_field_types();  // fields that are no key may have no class
    }
    return true;
  }

  // Describes index `slot` of the form (n of them) for `file`: a field
  // index of field `field` or compound index `compound`, then opens it.
  bool open_index(std::size_t slot, std::size_t count, const LaidForm& laid, const LaidField* field,
                  std::size_t field_number, const LaidCompound* compound) {
    Form& form = ds_->forms[0];
    if (form.indexes == nullptr) {
      form.indexes =
          static_cast<IndexDescriptor*>(platform::heap_alloc(sizeof(IndexDescriptor) * count, "build ix"));
      if (form.indexes == nullptr) return false;
      form.field_indexes = static_cast<std::int16_t>(count);
    }
    IndexDescriptor& x = form.indexes[slot];
    std::memset(x.field_order, ' ', sizeof x.field_order);
    // The control record written by the maintenance carries the name of a
    // compound index (version 5), as the empty file laid out above does.
    const std::string& name = field != nullptr ? field->def.name : compound->def.name;
    std::memcpy(x.name, name.data(), std::min<std::size_t>(name.size(), 20));
    if (field != nullptr) {
      x.letter = 'I';
      x.number = static_cast<std::uint16_t>(field_number + 1);
      x.field_count = 1;
      x.field_numbers[0] = static_cast<std::uint16_t>(field_number);
      x.fast_text = (field->def.index_type & kFastText) ? 1 : 0;
      x.key_length = x.fast_text ? 4 : field->key_size;
    } else {
      x.letter = 'M';
      x.number = compound->number;
      x.field_count = static_cast<std::uint16_t>(std::min<std::size_t>(compound->fields.size(), 10));
      for (std::size_t k = 0; k < x.field_count; ++k)
        x.field_numbers[k] = static_cast<std::uint16_t>(compound->fields[k]);
      x.fast_text = compound->def.fast_text ? 1 : 0;
      x.key_length = compound->key_length;
    }
    (void)laid;
    x.first_unique_table = -1;
    x.current_index_record = -1;
    x.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(x.key_length, "build key"));
    x.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(x.key_length, "build key"));
    if (x.old_key == nullptr || x.new_key == nullptr) return false;
    db_->index = &x;
    return QMI_open_index() >= 0;
  }

  // The key of a plain record image under the current index.
  void key_of(const std::vector<std::uint8_t>& record, std::uint8_t* key) {
    Form& form = ds_->forms[0];
    const IndexDescriptor& x = *db_->index;
    std::size_t at = 0;
    for (std::size_t k = 0; k < x.field_count; ++k) {
      Field& f = form.fields[x.field_numbers[k]];
      const std::size_t part = x.fast_text ? 4 : f.key_size;
      if (at + part > x.key_length) return;
      if (x.fast_text) {
        char text[256] = {};
        if (f.position + f.data_length <= record.size())
          std::memcpy(text, record.data() + f.position, f.data_length);
        db_->field = &f;
        const auto hash = static_cast<std::uint32_t>(QMI_fast_text_hash(text));
        for (int b = 0; b < 4; ++b)
          key[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(hash >> (8 * b));
      } else if (f.position + part <= record.size()) {
        std::memcpy(key + at, record.data() + f.position, part);
      }
      at += part;
    }
  }

  Form& form() { return ds_->forms[0]; }
  IndexDescriptor& index() { return *db_->index; }

 private:
  EngineContext saved_;
  QM* env_ = nullptr;
  DB* db_ = nullptr;
  DS* ds_ = nullptr;
};

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes the scratch directory on every way out.
struct ScratchDirectory {
  std::filesystem::path path;
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Gives up the blocks of an index built in memory on every way out but
// its completion.
struct PrivateBuild {
  IndexDescriptor* index;
  ~PrivateBuild() {
    if (index != nullptr) QMI_drop_private_index(*index);
  }
};

}  // namespace

namespace {

// What one index file of a form is an index of: field `field_number`
// (`field`) or the compound index `compound`; `slot` its place among the
// form's `count` index files.
struct IndexJob {
  std::size_t slot = 0;
  std::size_t count = 0;
  const LaidField* field = nullptr;
  std::size_t field_number = 0;
  const LaidCompound* compound = nullptr;
};

// Fills one index file, in an engine session of its own (so that the
// indexes of a form can be built at the same time, one to a thread).
int fill_one(const Layout& layout, const LaidForm& form, const std::string& scratch, const IndexJob& job,
             OutputFile& file, std::string* error) {
  const Schema::IndexRecords mode = layout.schema->index_records;
  IndexSession session;
  if (!session.open(layout, form, scratch))
    return fail(error, kBuildNoMemory, form.base + ": no engine session");
  const std::filesystem::path path = std::filesystem::path(scratch) / file.name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    if (!out) return fail(error, kBuildFileError, file.name + ": cannot write scratch copy");
  }
  if (!session.open_index(job.slot, job.count, form, job.field, job.field_number, job.compound))
    return fail(error, kBuildFileError, file.name + ": cannot open");
  // The index is built in memory, as a rebuild builds one, and written once
  // when it is complete: nobody reads the scratch file meanwhile, so a table
  // that splits keeps its lower half in its own block and no block is left
  // unreachable.
  if (QMI_begin_private_index() < 0) return fail(error, kBuildNoMemory, file.name + ": no memory");
  PrivateBuild private_build{&session.index()};
  // Records in record order; a deleted record is indexed only to be removed
  // again afterwards.
  for (std::size_t n = 0; n < form.records.size(); ++n) {
    const bool deleted = !form.records[n].empty() && (form.records[n][0] & 0x01) != 0;
    if (deleted && mode != Schema::IndexRecords::LiveAndDeleted) continue;
    session.form().current_record = static_cast<std::int32_t>(n);
    session.key_of(form.records[n], session.index().new_key);
    if (std::int32_t rc = QMI_add_index_entry(); rc < 0)
      return fail(
          error, rc == kErrorMemoryAllocation ? kBuildNoMemory : kBuildFileError,
          file.name + ": adding record " + std::to_string(n) + " failed (" + std::to_string(rc) + ")");
  }
  if (mode == Schema::IndexRecords::LiveAndDeleted) {
    for (std::size_t n = 0; n < form.records.size(); ++n) {
      if (form.records[n].empty() || (form.records[n][0] & 0x01) == 0) continue;
      session.form().current_record = static_cast<std::int32_t>(n);
      session.key_of(form.records[n], session.index().old_key);
      if (std::int32_t rc = QMI_delete_index_entry(); rc < 0)
        return fail(
            error, kBuildFileError,
            file.name + ": removing record " + std::to_string(n) + " failed (" + std::to_string(rc) + ")");
    }
  }
  private_build.index = nullptr;
  if (QMI_finish_private_index() < 0)
    return fail(error, kBuildFileError, file.name + ": cannot write scratch copy");
  file.bytes = read_all(path);
  return kBuildOk;
}

// Index files built at the same time, at most this many.
constexpr unsigned kMaxIndexThreads = 4;

}  // namespace

int fill_index_files(const Layout& layout, const LaidForm& form, std::vector<OutputFile>& files,
                     std::string* error) {
  const Schema::IndexRecords mode = layout.schema->index_records;
  if (mode == Schema::IndexRecords::None || files.empty() || form.records.empty()) return kBuildOk;
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "varnholt-index-XXXXXX").string();
  if (ec || mkdtemp(pattern.data()) == nullptr)
    return fail(error, kBuildFileError, "no scratch directory for indexes");
  ScratchDirectory scratch{pattern};

  // The files come in the order index_files lays them out: field indexes in
  // field order, then compound indexes.
  std::vector<IndexJob> jobs;
  for (std::size_t i = 0; i < form.fields.size(); ++i)
    if (form.fields[i].has_index) jobs.push_back({jobs.size(), files.size(), &form.fields[i], i, nullptr});
  for (const LaidCompound& x : form.compounds) jobs.push_back({jobs.size(), files.size(), nullptr, 0, &x});
  if (jobs.size() != files.size())
    return fail(error, kBuildFileError, form.base + ": index files out of step");

  // Each file is built by whichever thread takes it next; the first failure
  // in file order is reported.
  std::vector<int> results(jobs.size(), kBuildOk);
  std::vector<std::string> messages(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&]() noexcept {
    for (std::size_t k = next++; k < jobs.size(); k = next++) {
      try {
        results[k] = fill_one(layout, form, pattern, jobs[k], files[k], &messages[k]);
      } catch (...) {
        results[k] = kBuildNoMemory;
      }
    }
  };
  std::vector<std::thread> helpers;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = std::min<std::size_t>({jobs.size(), kMaxIndexThreads, cores}) - 1;
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no thread to be had: the others and this one do the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (results[k] == kBuildOk) continue;
    if (error != nullptr) *error = messages[k].empty() ? files[k].name + ": out of memory" : messages[k];
    return results[k];
  }
  return kBuildOk;
}

}  // namespace dbbuild
