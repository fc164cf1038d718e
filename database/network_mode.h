// The network mode of a database: how this connection takes part in the
// multi-user protocol of the DataEase users beside it.
//
//   ' '  no network: no registration, no locks placed (levels only recorded)
//   'S'  the DataEase network file DENETWRK.OVL and byte-range locks
//   'N'  NetWare physical record locks through the NetWare client
//
// The mode follows from the network type number of CONFIGUR.DAT
// (DB -> DataEase_network) and from whether the database directory lies on
// a remote drive:
//
//   network type   local drive   remote drive
//   0, 1              ' '           ' '
//   2                 ' '           'N'
//   3 .. 255          'S'           'S'
//
// A remote drive is a path that begins with "//" or "\\" (a UNC name) or a
// directory on a network file system (NFS, SMB/CIFS, 9P, a FUSE network
// mount, ...; platform::path_is_remote). Opening a database turns 'N' into
// 'S' when the NetWare client cannot be loaded, as it never can on Linux.
//
// Location numbers:
//   21121 QM_network_type
#pragma once

#include <cstdint>

// The mode for network type `network_type` on a drive that is `remote`.
char QMI_network_mode(std::uint8_t network_type, bool remote) noexcept;

// 1 when `path` lies on a remote drive, else 0 (null or empty: the current
// directory). Writes "Drive Remote: %d" to the debug log.
std::int32_t QMI_drive_remote(const char* path) noexcept;

// The network mode letter for a database in `path`, by the current
// connection's network type number (0 without a connection). Writes
// "QMI_network_type (path): type" to the debug log.
char QMI_network_type(const char* path) noexcept;

// The current connection's network mode letter (' ', 'S' or 'N') as a
// non-negative number; -18 (21121) when no connection is current.
std::int32_t QM_network_type();
