// The shadow dictionary RDRF?AAA.LAN.
//
// In a network mode DataEase places most of its locks (database,
// definition, reorganisation, add-record and index locks) on this file in
// the database directory, ? being the database letter. Its content is
// neither read nor written here: it is only the file the locks lie on.
//
// Location numbers:
//   21151-21152 QMI_open_RDRF
#pragma once

#include <cstdint>

// Opens "<database directory>/RDRF?AAA.LAN" of the current connection for
// reading and writing, shared with everyone (retried while another holds it,
// up to the lock timeout), creating it when missing; the handle goes to
// DB -> frdrf and DB -> hrdrf. 0; -14 (21151) when it cannot be opened;
// -99 (21152) without a connection, database directory or valid letter.
// A shadow dictionary open already is kept (0).
std::int32_t QMI_open_RDRF() noexcept;

// Closes the current connection's shadow dictionary (every lock on it goes
// with the handle); frdrf and hrdrf become 0. Nothing when it is not open.
void QMI_close_RDRF() noexcept;
