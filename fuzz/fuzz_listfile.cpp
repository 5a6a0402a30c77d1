// The rule list file reader: the same bytes read as each of the four lists, then what the program
// does with a list it has read (its layout, icons and hit counts).
#include "fuzzsupport.h"
#include "rules/listfile.h"

#include <algorithm>

VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string bytes(fuzz::text(data, size));
    for (const RuleListKind kind :
         {RuleListKind::Subject, RuleListKind::Header, RuleListKind::Sender, RuleListKind::Exception}) {
        RuleList list(kind);
        const Status status = parseListFile(bytes, QStringLiteral("fuzz.lst"), list);
        (void)status;
        // Never fewer than the headings and one data row, never wider than the layout.
        if (list.rowCount() < 2 || list.columnCount() != list.layoutColumnCount())
            fuzz::roundTripFailed("the list's shape after reading", std::to_string(list.layoutColumnCount()),
                                  std::to_string(list.columnCount()) + " columns, " + std::to_string(list.rowCount()) +
                                      " rows");
        // The first rows only: a count written into each of 200,000 rows would be most of the work.
        for (int row = 1; row < std::min(list.rowCount(), 64); ++row)
            BumpUpGrid(list, row);
        (void)exceptionIcon(list, 1);
        (void)listFileText(list);
    }
    return 0;
}
