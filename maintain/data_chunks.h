// The maintenance jobs' pass over a form's data file: forward, in whole
// chunks of records, every chunk required whole. A read that fails or comes
// short before the last whole record is a failure, never taken for the end
// of the file (what lies behind it would be lost from the new data file or
// missing from a rebuilt index); a partial record at the end is left out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "maintain/progress.h"
#include "platform/file.h"

// Bytes read at a time: whole records of about this size.
inline constexpr std::size_t kDataChunkBytes = std::size_t{256} * 1024;

// Calls `each(chunk, first)` for each chunk of whole records of the form's
// data file (read through its current handle), `first` the number of the
// chunk's first record, with the progress step `what`. 0, the first
// negative result of `each`, or -99 posted at `location` when the file's
// length cannot be taken or a read fails.
template <class Each>
std::int32_t QMI_for_each_data_chunk(Form& form, const char* what, std::int16_t location, Each&& each) {
  const std::size_t length = form.record_length;
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok() || length == 0) return QMI_error(kErrorFatalSystem, location);
  const auto record_bytes = static_cast<std::int64_t>(length);
  const std::int64_t places = size.value / record_bytes;
  if (size.value % record_bytes != 0)
    QMI_debug("Partial record of %ld bytes at the end of the data file left out\n",
              static_cast<long>(size.value % record_bytes));
  const std::size_t per_chunk = std::max<std::size_t>(1, kDataChunkBytes / length);
  std::vector<std::uint8_t> buffer(per_chunk * length);
  ProgressStep step(what, places);
  for (std::int64_t r = 0; r < places;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(places - r, static_cast<std::int64_t>(per_chunk)));
    const std::span<std::uint8_t> chunk(buffer.data(), n * length);
    const platform::FileResult<std::int64_t> got = platform::file_read(form.fdata, r * record_bytes, chunk);
    if (!got.ok() || got.value != static_cast<std::int64_t>(chunk.size())) {
      QMI_debug("Read of records %ld.. failed: %s\n", static_cast<long>(r),
                platform::file_error_name(got.error));
      return QMI_error(kErrorFatalSystem, location);
    }
    if (const std::int32_t rc = each(std::span<const std::uint8_t>(chunk), r); rc < 0) return rc;
    r += static_cast<std::int64_t>(n);
    step.advance(r);
  }
  return 0;
}
