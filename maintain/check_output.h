// Printing the findings of a database check, one line each:
//
//   FORM: index FIELD: block 7: record 12: key out of order at entry 3
//
// The index part is left out for findings of the data file and the
// dictionary record, the block and record parts when the finding has none.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "maintain/check_finding.h"

// The line of one finding, without a line end.
std::string format_finding(const CheckFinding& finding);

// Writes each finding's line and a line end to `out`, in order.
void print_findings(const std::vector<CheckFinding>& findings, std::FILE* out);
