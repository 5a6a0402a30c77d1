// Header fields and dates: the lines of a message's header as TOP brings them, every field the
// program reads from them, the sender's address and the date.
#include "fuzzsupport.h"
#include "message/datetext.h"
#include "message/headers.h"
#include "message/messageentry.h"

VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);

    MessageInfo info;
    info.size = static_cast<long long>(size);
    info.headerLines = fuzz::lines(input);
    const MessageEntry entry = FillEntry(info);
    (void)entry;

    for (const char* name : {"From", "Subject", "Date", "To", "Reply-To", "Cc", "Message-ID", ""}) {
        const std::string value = GetHeader(info.headerLines, name);
        (void)SplitAddress(value);
        const MailDate date = ParseMailDate(value);
        if (date.valid())
            (void)dateTimeText(date.dateTime);
    }
    // The texts alone, as a field's value would be.
    (void)SplitAddress(input);
    const MailDate date = ParseMailDate(input);
    if (date.valid())
        (void)dateTimeText(date.dateTime);
    return 0;
}
