/*
 * Releases the heap blocks held by a form entry and works out where its data file lies on disk.
 * Freeing goes from the innermost blocks outward and leaves null pointers and zero counts behind.
 * The path is built by reducing the stored file name to its base and joining that to the database
 * directory.
 */
#include "engine/form.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/records.h"
#include "platform/heap.h"

namespace {

void free_index(IndexDescriptor& index) noexcept {
  platform::heap_free(index.old_key);
  platform::heap_free(index.new_key);
  platform::heap_free(index.multiple_buffer);
  // The link to the next cursor lies inside the block being freed, so it is read first.
  for (TableCursor* cursor = index.search_chain; cursor != nullptr;) {
    TableCursor* child = cursor->child;
    platform::heap_free(cursor->buffer);
    platform::heap_free(cursor);
    cursor = child;
  }
  index.old_key = index.new_key = index.multiple_buffer = nullptr;
  index.search_chain = index.current_table = nullptr;
}

}  // namespace

void QMI_free_form(Form& form) noexcept {
  if (form.indexes != nullptr) {
    // The descriptors live in the indexes block, so their own buffers must go before it does.
    int count = form.field_indexes + form.compound_indexes;
    for (int i = 0; i < count; ++i) free_index(form.indexes[i]);
  }
  platform::heap_free(form.indexes);
  platform::heap_free(form.alias);
  platform::heap_free(form.record);
  platform::heap_free(form.original);
  platform::heap_free(form.defaults);
  platform::heap_free(form.fields);
  platform::heap_free(form.choices);
  platform::heap_free(form.strings);
  QMI_free_read_chunk(form);
  form.indexes = nullptr;
  form.field_indexes = form.compound_indexes = 0;
  form.alias = nullptr;
  form.record = form.original = form.defaults = nullptr;
  form.fields = nullptr;
  form.field_count = 0;
  form.choices = nullptr;
  form.strings = nullptr;
}

std::size_t QMI_data_file_base_name(const Form& form, char* out, std::size_t size) noexcept {
  if (out == nullptr || size == 0) return 0;
  // A name filling the whole array has no NUL, hence the bounded length.
  std::size_t end = strnlen(form.data_file, sizeof form.data_file);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = form.data_file[i];
    if (c == '\\' || c == '/' || c == ':') begin = i + 1;
  }
  // Searching stops at begin, so a dot in a directory is ignored: C:\A.B\CUST has begin 7 and
  // stays CUST.
  for (std::size_t i = end; i > begin; --i) {
    if (form.data_file[i - 1] == '.') {
      end = i - 1;
      break;
    }
  }
  std::size_t length = end - begin;
  if (length > size - 1) length = size - 1;
  std::memcpy(out, form.data_file + begin, length);
  out[length] = '\0';
  return length;
}

std::string QMI_data_file_path(const DB& db, const Form& form) {
  char base[sizeof form.data_file + 1];
  QMI_data_file_base_name(form, base, sizeof base);
  std::string path = db.database_directory != nullptr ? db.database_directory : "";
  // Without a directory no slash is added, giving a relative path such as CUST.DBM.
  if (!path.empty() && path.back() != '/') path += '/';
  path += base;
  path += ".DBM";
  return path;
}
