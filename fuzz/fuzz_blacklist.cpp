// The blacklist loader: a known.lst file read into the sorted list, every entry looked up again,
// and senders checked against it as the classification does.
#include "fuzzsupport.h"
#include "rules/blacklist.h"

VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    lbKnown list;
    if (!LoadUpKnownList(list, fuzz::scratchFile(QStringLiteral("known.lst"), input)).ok())
        return 0;

    // An entry within the significant length is always found again (it, or one equal to it).
    for (size_t i = 0; i < list.count(); ++i) {
        const std::string entry(list.entry(i));
        if (entry.size() <= lbKnown::Significant && !list.find(entry))
            fuzz::roundTripFailed("an entry looked up in its own list", entry, "(not found)");
        (void)isInKnownList(list, entry);
        (void)isInKnownList(list, "someone@" + entry);
    }
    (void)list.fileText();

    // The same list made from the texts themselves, as the editor's Save does.
    lbKnown again;
    again.assign(list.entries());
    if (again.entries() != list.entries())
        fuzz::roundTripFailed("the list sorted again", list.fileText(), again.fileText());
    (void)rebuildKnownEntries(QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size())));
    return 0;
}
