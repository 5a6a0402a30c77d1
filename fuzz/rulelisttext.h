#pragma once

#include "rules/rulelist.h"

#include <string>

namespace veltrane::fuzz {

// A list in a report: the widths, then each row's icon and cells.
inline std::string ruleListText(const RuleList& list) {
    std::string out;
    for (int column = 0; column < list.columnCount(); ++column)
        out += std::to_string(list.columnWidth(column)) + (column + 1 < list.columnCount() ? "," : "\n");
    for (int row = 0; row < list.rowCount(); ++row) {
        out += list.icon(row) ? std::to_string(*list.icon(row)) + ":" : "-:";
        for (int column = 0; column < list.columnCount(); ++column)
            out += list.cell(column, row) + (column + 1 < list.columnCount() ? "|" : "\n");
    }
    return out;
}

} // namespace veltrane::fuzz
