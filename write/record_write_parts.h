// The pieces of record writing (write/record_write.cc) that giving records
// back one by one (write/record_undo.h) works with as well: working copies
// of a record, the record buffer lent to a read or write, the current
// objects put back, and the index entry changes of one record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "platform/heap.h"

// Records up to this length are worked on in a buffer on the stack, so that
// writing a record allocates nothing; longer ones take a heap block.
inline constexpr std::size_t kStackRecord = 4096;

// Forms hold at most 255 field indexes and 256 compound indexes.
inline constexpr int kMostIndexes = 512;

// A working copy of one record.
class ScratchRecord {
 public:
  explicit ScratchRecord(std::size_t size) {
    if (size <= sizeof local_) {
      bytes_ = local_;
    } else {
      bytes_ = static_cast<std::uint8_t*>(platform::heap_alloc(size, "scratch record"));
    }
  }
  ~ScratchRecord() {
    if (bytes_ != local_) platform::heap_free(bytes_);
  }
  ScratchRecord(const ScratchRecord&) = delete;
  ScratchRecord& operator=(const ScratchRecord&) = delete;
  std::uint8_t* get() const { return bytes_; }

 private:
  std::uint8_t local_[kStackRecord];
  std::uint8_t* bytes_;
};

// The form's record buffer exchanged with another buffer while alive: what
// reads land in goes to `other`, and the record buffer's own contents stay
// aside (kept()).
class ExchangedRecord {
 public:
  ExchangedRecord(Form& form, std::uint8_t* other) : form_(form), kept_(form.record) { form.record = other; }
  ~ExchangedRecord() { form_.record = kept_; }
  ExchangedRecord(const ExchangedRecord&) = delete;
  ExchangedRecord& operator=(const ExchangedRecord&) = delete;
  const std::uint8_t* kept() const { return kept_; }

 private:
  Form& form_;
  std::uint8_t* kept_;
};

// The current field and index of the connection and statement, put back
// when a public operation ends.
class KeepCurrentObjects {
 public:
  KeepCurrentObjects() : db_(QMI_context().connection), ds_(QMI_context().statement) {
    field_ = db_->field;
    index_ = db_->index;
    if (ds_ != nullptr) {
      field_number_ = ds_->field_number;
      index_number_ = ds_->index_number;
    }
  }
  ~KeepCurrentObjects() {
    db_->field = field_;
    db_->index = index_;
    if (ds_ != nullptr) {
      ds_->field_number = field_number_;
      ds_->index_number = index_number_;
    }
  }
  KeepCurrentObjects(const KeepCurrentObjects&) = delete;
  KeepCurrentObjects& operator=(const KeepCurrentObjects&) = delete;

 private:
  DB* db_;
  DS* ds_;
  Field* field_ = nullptr;
  IndexDescriptor* index_ = nullptr;
  std::int16_t field_number_ = -1;
  std::int16_t index_number_ = 0;
};

// The form's field and compound indexes; 0 without an index table.
int QMI_form_index_count(const Form& form) noexcept;

// The form's index count, within what one write keeps track of; -99
// (19245) for a form that claims more indexes than a definition can hold.
std::int32_t QMI_kept_index_count(const Form& form) noexcept;

// Index `i` of the current form made current (DB -> index and the
// statement's index number); false when its file is not open (such an
// index is not kept).
bool QMI_make_index_current(DB& db, int i) noexcept;

// Adds the entry of (new_key, current_record) to the current index so that
// a failure part-way leaves the index as it was (write/index_undo.h): 0,
// or the failure.
std::int32_t QMI_add_record_entry(const IndexDescriptor& index) noexcept;

// Removes the entry of (old_key, current_record) from the current index:
// 0, 1 when the index held no such entry (which is what removing it asks
// for), or the failure. A removal writes one block, so a failed one
// changed nothing.
std::int32_t QMI_remove_record_entry(const IndexDescriptor& index) noexcept;
