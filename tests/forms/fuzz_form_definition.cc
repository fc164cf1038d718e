// libFuzzer target: the input is written as a form definition file and
// loaded into a hand-made form entry, then the attributes are cleared again.
// Any crash, out-of-bounds access, leaked heap block or entry left in the
// form table is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/form_load.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/message_sink.h"

namespace {

struct Harness {
  std::string directory;
  DB* db = nullptr;
  DS* ds = nullptr;
};

// The directory's name outlives every static object: the exit handler
// removing it runs after the harness is destroyed.
char directory_name[64];

void remove_directory() {
  const std::string directory = directory_name;
  for (const char* name : {"/RDRRAAAA.DBM", "/FUZZ.TDF", "/FUZZ.DBA"}) unlink((directory + name).c_str());
  rmdir(directory.c_str());
}

Harness& harness() {
  static Harness h = [] {
    Harness made;
    char pattern[] = "/tmp/varnholt-fuzz-forms-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    made.directory = pattern;
    std::snprintf(directory_name, sizeof directory_name, "%s", pattern);
    platform::message_sink_set_suppressed(true);
    QM* env = nullptr;
    if (QM_open_env(&env) != 0 || QM_open_connection(&made.db) != 0 || QM_open_statement(&made.ds) != 0)
      abort();
    // Any open handle marks the database open; the dictionary is not read.
    const std::string dictionary = made.directory + "/RDRRAAAA.DBM";
    std::FILE* f = std::fopen(dictionary.c_str(), "wb");
    if (f == nullptr) abort();
    std::fclose(f);
    made.db->frdrr =
        platform::file_open(dictionary, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    if (made.db->frdrr <= 0) abort();
    made.db->rdrr_record_length = 74;
    made.db->database_directory = platform::heap_strdup(made.directory.c_str());
    made.db->DataEase_directory = platform::heap_strdup(made.directory.c_str());
    made.db->language = 3;
    made.db->security_level = 1;
    std::atexit(remove_directory);
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  // The DataEase version decides the extension and whether the compound
  // index section is read: let the input's length choose.
  h.db->DataEase_version = (size % 2 == 0) ? 5 : 4;
  const std::string path = h.directory + (h.db->DataEase_version == 5 ? "/FUZZ.TDF" : "/FUZZ.DBA");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  const std::size_t blocks = platform::heap_block_count();
  auto* table = static_cast<Form*>(platform::heap_alloc(sizeof(Form), "fuzz form"));
  if (table == nullptr) abort();
  h.ds->forms = table;
  h.ds->form_count = 1;
  Form& form = table[0];
  std::memcpy(form.name, "FUZZ", 4);
  std::memcpy(form.data_file, "FUZZ.DAT", 8);
  form.dictionary_number = 1;
  form.record_length = 200;
  form.first_stored = form.last_stored = -1;
  form.current_record = form.locked_record = -1;
  h.db->form = &form;
  h.ds->form_number = 0;

  QMI_load_form_attributes();
  QMI_clear_form_attributes();

  if (h.ds->form_count != 0 || h.ds->forms != nullptr) abort();
  if (platform::heap_block_count() != blocks) abort();
  return 0;
}
