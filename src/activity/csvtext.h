#pragma once

#include <string>
#include <vector>

namespace veltrane {

// One record of a CSV file (RFC 4180): the cells joined by commas, each in double quotes when it
// holds a comma, a double quote, a CR or an LF (its double quotes doubled), ended by CR LF.
std::string csvRecord(const std::vector<std::string>& cells);

} // namespace veltrane
