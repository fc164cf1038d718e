// Walks the whole index file of DB -> index from its root and verifies what
// a sound index holds (layouts in index/index_table_format.h):
//  - the control record's block count equals the file length / 512;
//  - every table is read once, holds 1..max_entries entries (the root of an
//    empty index none), is a leaf (all pointers 0) or an inner table (all
//    pointers set), and all leaves lie at one depth;
//  - keys ascend under the key comparison (strictly in scheme 0; in scheme
//    1 equal keys ascend by record number);
//  - every entry is live, vacant or a duplicates head whose chain ascends,
//    with a head slot then data slots of 1..4 numbers;
//  - the live records found are exactly `live` (record -> key), each once,
//    under its own key.
// Returns "" when all hold, else what failed first. The walk is the
// database checker's (maintain/index_check.h); every record outside `live`
// counts as deleted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::string check_index(const std::map<std::int32_t, std::vector<std::uint8_t>>& live);
