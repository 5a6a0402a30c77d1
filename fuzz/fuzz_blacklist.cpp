// The blacklist loader: a known.lst file read into the sorted list, every entry looked up again,
// and senders checked against it as the classification does; then the sorted image the load left
// beside the file, used as it is and with one byte of it damaged.
#include "fuzzsupport.h"
#include "rules/blacklist.h"

#include <QFile>

VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    const QString path = fuzz::scratchFile(QStringLiteral("known.lst"), input);
    QFile::remove(KnownListImagePath(path));
    lbKnown list;
    if (!LoadUpKnownList(list, path).ok())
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

    // The image answers as the text it was made of; a damaged one is made again, never used.
    {
        lbKnown mapped;
        if (!LoadUpKnownList(mapped, path).ok() || mapped.entries() != list.entries())
            fuzz::roundTripFailed("the list mapped from its image", list.fileText(), mapped.fileText());
    }
    QFile image(KnownListImagePath(path));
    if (image.open(QIODevice::ReadWrite) && image.size() > 0) {
        const qint64 at = static_cast<qint64>(size * 2654435761u % static_cast<size_t>(image.size()));
        char byte = 0;
        image.seek(at);
        image.getChar(&byte);
        image.seek(at);
        image.putChar(static_cast<char>(byte ^ (1 << (size % 8))));
        image.close();
        lbKnown damaged;
        if (!LoadUpKnownList(damaged, path).ok() || damaged.entries() != list.entries())
            fuzz::roundTripFailed("the list beside a damaged image", list.fileText(), damaged.fileText());
    }
    return 0;
}
