/*
 * Builds a finding's line from the parts it has and prints such lines in order.
 */
#include "maintain/check_output.h"

std::string format_finding(const CheckFinding& finding) {
  std::string line = finding.form + ": ";
  if (!finding.index.empty()) line += "index " + finding.index + ": ";
  // Block 0 and record 0 are real places and are printed; only negative numbers leave the part
  // out.
  if (finding.block >= 0) line += "block " + std::to_string(finding.block) + ": ";
  if (finding.record >= 0) line += "record " + std::to_string(finding.record) + ": ";
  line += finding.what;
  return line;
}

void print_findings(const std::vector<CheckFinding>& findings, std::FILE* out) {
  for (const CheckFinding& finding : findings) {
    const std::string line = format_finding(finding);
    std::fprintf(out, "%s\n", line.c_str());
  }
}
