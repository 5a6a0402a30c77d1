#pragma once

#include "base/status.h"

#include <string>
#include <string_view>

namespace veltrane {

// A copy of a message about to be deleted: the whole message (dot-stuffing undone, without the
// terminating line) or, above the copy limit, its header lines and an empty line.
struct KeptCopy {
    int index = 0;
    long long size = 0;   // from the re-read LIST; for a message that passed the limit, what came
    std::string uniqueId; // from the listing's UIDL; empty when the server gave none
    // The header lines of the re-read and an empty line; the whole message when a keeper that takes
    // copies whole is handed one (see WholeCopyKeeper).
    std::string message;
    bool complete = false; // false: header only
};

// Where a deletion keeps its copies. One copy at a time is begun, given the message as it
// arrives and ended; the DELE of a message goes out only once sync() has succeeded after the
// end of its copy, so a keeper may make a batch of copies durable at once.
class CopyKeeper {
public:
    virtual ~CopyKeeper() = default;
    // copy: what is known before the download; its message is the header.
    virtual Status begin(const KeptCopy& copy) = 0;
    // More of the message, in order.
    virtual Status add(std::string_view bytes) = 0;
    // copy.complete: the bytes added are the message. Else the copy is copy.message, header
    // only, whatever was added.
    virtual Status end(const KeptCopy& copy) = 0;
    // The copy begun is given up; its message will not be deleted.
    virtual void abandon() = 0;
    // Every copy ended so far is on disk when this succeeds.
    virtual Status sync() = 0;
};

} // namespace veltrane
