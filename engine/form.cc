#include "engine/form.h"

#include "platform/heap.h"

namespace {

void free_index(IndexDescriptor& index) noexcept {
  platform::heap_free(index.old_key);
  platform::heap_free(index.new_key);
  platform::heap_free(index.multiple_buffer);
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
  form.indexes = nullptr;
  form.field_indexes = form.compound_indexes = 0;
  form.alias = nullptr;
  form.record = form.original = form.defaults = nullptr;
  form.fields = nullptr;
  form.field_count = 0;
  form.choices = nullptr;
  form.strings = nullptr;
}
