// Rule list files written and read back: a list read from the input, and a list built by edits
// from the input, are each written and read again, and must come back equal (cells, widths, icons,
// size) with the same file text.
#include "fuzzsupport.h"
#include "message/markstate.h"
#include "rulelisttext.h"
#include "rules/listfile.h"

#include <fuzzer/FuzzedDataProvider.h>

VELTRANE_FUZZ_SETUP()

namespace {

using namespace veltrane;

void writeAndReadBack(const RuleList& list, const char* what) {
    const std::string written = listFileText(list);
    RuleList readBack(list.kind());
    if (const Status status = parseListFile(written, QStringLiteral("fuzz.lst"), readBack); !status.ok())
        fuzz::roundTripFailed(what, "no error", status.error());
    if (!(readBack == list))
        fuzz::roundTripFailed(what, fuzz::ruleListText(list), fuzz::ruleListText(readBack));
    if (listFileText(readBack) != written)
        fuzz::roundTripFailed(what, written, listFileText(readBack));
}

// A cell as the windows make one: any bytes but the tab and the backspace, which the file uses for
// the line breaks inside a cell.
std::string cellText(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(40);
    for (char& c : text)
        if (c == '\t' || c == '\b')
            c = ' ';
    return text;
}

// A list as the program holds one: the headings, rules edited row by row, widths the windows set,
// and each row's icon as its Delete flag or icon column gives it.
RuleList editedList(FuzzedDataProvider& input) {
    const auto kinds = {RuleListKind::Subject, RuleListKind::Header, RuleListKind::Sender, RuleListKind::Exception};
    RuleList list(*(kinds.begin() + input.ConsumeIntegralInRange<size_t>(0, 3)));
    list.reset();
    while (input.remaining_bytes() > 0) {
        const int rows = list.rowCount();
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0:
            list.insertRow(input.ConsumeIntegralInRange(1, rows));
            break;
        case 1:
            if (rows > 2)
                list.removeRow(input.ConsumeIntegralInRange(1, rows - 1));
            break;
        case 2:
            list.moveRow(input.ConsumeIntegralInRange(1, rows - 1), input.ConsumeIntegralInRange(1, rows - 1));
            break;
        case 3:
            list.setColumnWidth(input.ConsumeIntegralInRange(0, list.columnCount() - 1),
                                input.ConsumeIntegralInRange(0, 100000));
            break;
        case 4:
            list.addRule({cellText(input), cellText(input), cellText(input), input.ConsumeBool() ? "Yes" : "No",
                          input.ConsumeBool() ? "Yes" : "No", std::to_string(input.ConsumeIntegral<uint16_t>())});
            break;
        default:
            list.setCell(input.ConsumeIntegralInRange(0, list.columnCount() - 1),
                         input.ConsumeIntegralInRange(1, rows - 1), cellText(input));
            break;
        }
    }
    for (int row = 1; row < list.rowCount(); ++row) {
        bool empty = true;
        for (int column = 0; column < list.columnCount(); ++column)
            empty = empty && list.cell(column, row).empty();
        if (empty) {
            list.setIcon(row, std::nullopt);
            continue;
        }
        if (list.kind() != RuleListKind::Exception) {
            CheckGridAdv(list, row, list.flag(SubjectColumn::Delete, row));
            continue;
        }
        // The windows store an icon as its number, or nothing for the default one.
        const std::string& index = list.cell(ExceptionColumn::IconIndex, row);
        if (!index.empty() && !exceptionIcon(list, row))
            list.setCell(ExceptionColumn::IconIndex, row, std::to_string(index.size() % Mark::IconCount));
        list.setIcon(row, exceptionIcon(list, row));
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(fuzz::text(data, size));
    for (const RuleListKind kind :
         {RuleListKind::Subject, RuleListKind::Header, RuleListKind::Sender, RuleListKind::Exception}) {
        RuleList list(kind);
        if (parseListFile(bytes, QStringLiteral("fuzz.lst"), list).ok())
            writeAndReadBack(list, "a list read from a file, written and read again");
    }
    FuzzedDataProvider input(data, size);
    writeAndReadBack(editedList(input), "an edited list written and read");
    return 0;
}
