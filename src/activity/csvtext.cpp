/*
 * Builds one CSV record from cells, quoting only the cells that need it; an empty cell list gives
 * just CR LF.
 */
#include "activity/csvtext.h"

namespace veltrane {

std::string csvRecord(const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        const std::string& cell = cells[i];
        if (cell.find_first_of(",\"\r\n") == std::string::npos) {
            out += cell;
            continue;
        }
        out += '"';
        for (char c : cell) {
            // Doubling: a"b is written as "a""b".
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

} // namespace veltrane
