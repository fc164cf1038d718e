// Selecting records: the nested loops over the read plan and the index
// union, shared by the SELECT execution and the aggregate scan.
//
// Each plan entry is one loop. A linear entry reads its table in record
// order; an 'E' entry reads the index of its predicate's column from the
// lowest key that can qualify and ends where no later key can (a record
// whose field is blank, or that fails the predicate below that point, is
// passed over, never taken as the end); an 'R' entry looks up the related
// table's indexed column with the value of the column it is joined with.
// An 'E' entry takes its range as of one moment (index/index_range.h): the
// record numbers first, in one walk of the index with the form's writers
// kept off, then each record by number, tested again as it is now (one
// whose key has left the range since is passed over), so that other users
// moving keys meanwhile make no record come twice and none that stays in
// the range go missing. A failure of that walk is posted at 35505 (S1000
// with the engine code, -63 when a writer kept the index past the lock
// timeout); no memory for the record numbers is S1001 at 35507.
// The innermost loop evaluates the whole WHERE clause on every
// combination and applies the statement's record_action to each that
// satisfies it. An outer loop first evaluates the conjuncts of the clause
// (exec/conjuncts.h) whose tables are all read by then: a record for which
// one is false or unknown is passed over without running the loops inside
// it, since no combination with it can satisfy the clause (a conjunct whose
// evaluation fails there decides nothing: the whole clause meets the
// failure in its own order).
//
// Per record the loops check the query timeout (statement option 0,
// seconds since start_time: S1T00 at 35502, index union 35402) and the
// cancel mark (state 'C', written by SQLCancel on another thread: S1008 at
// 35503). A read failure is S1000 with the engine code at 35505 (index
// union 35401); an index that yields more records than its table can hold
// is damaged: S1000 with -99 at 35506.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Runs the loops from `entry` inward: -59 when its records are exhausted
// (the normal end), -1 after posting.
std::int32_t ODBC_SQL_fetch_records(STMT* stmt, PLAN* entry);

// One 'E' entry of an index union: appends the number of every record of
// its range that satisfies the WHERE clause to the subset file and counts
// it in row_total. -59 at the normal end, -1 after posting.
std::int32_t ODBC_SQL_fetch_subset(STMT* stmt, PLAN* entry);

// Keeps the writers of the index union's table off (index/index_range.h)
// while its entries fill the subset file, so that the ranges are read as of
// one moment: a record that satisfies the condition throughout is in one of
// them, whatever its key does meanwhile. 0, or -1 after posting S1000 with
// the engine code at 35404 (a writer kept an index past the lock timeout);
// ODBC_SQL_release_union gives back every hold (also after a failure).
std::int32_t ODBC_SQL_hold_union(STMT* stmt);
void ODBC_SQL_release_union(STMT* stmt);

// Applies record_action to every combination the plan selects: the nested
// loops, or with `rushmore` the index union (the subset file of each
// entry's record numbers, sorted, each record once in record order and
// only while it still satisfies the WHERE clause when it is read again; the
// subset file is gone afterwards). Traces "Rushmore: %d\n", "Reads: %ld\n"
// and "Records Selected: %ld\n". 0 or -1 after posting.
std::int32_t ODBC_SQL_select_records(STMT* stmt);

// 0 to go on, -1 after posting S1T00 (query timeout) or S1008 (cancelled)
// at the given locations.
std::int32_t ODBC_SQL_check_interrupt(STMT* stmt, std::uint32_t timeout_location,
                                      std::uint32_t cancel_location) noexcept;
