#pragma once

#include "base/status.h"
#include "rules/senderchecks.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane {

inline const QString KnownListFile = QStringLiteral("known.lst");

// The known-spammer blacklist: addresses and domain names, kept in the order of the locale's
// comparison without regard to case (the comparison the regional settings' collator makes, fixed
// when the list is made) of their first Significant characters, then of the whole entries: the
// order the search relies on. Duplicates are allowed. Entries are bytes as in the file; UTF-8 entries
// are read as UTF-8 and any other as Windows-1252. An entry never holds a line break.
//
// Public lists reach millions of entries, so the list stays compact: the strings in one buffer (a
// file's bytes as read), and per entry only where it starts and the first bytes of its sort key.
// Whole sort keys are made again when those first bytes cannot decide.
//
// Sorting a million entries takes a second, so a sorted list is kept in an image next to the file
// (see LoadUpKnownList) and mapped on later starts; the list may also be read on a thread of its
// own while the program comes up, and every use of it waits until that is done.
class lbKnown {
public:
    // Only the first Significant characters of an entry count when the list is searched.
    static constexpr size_t Significant = 80;
    // Bytes of memory an entry takes beside its text.
    static constexpr size_t EntryBytes = 3 * sizeof(uint32_t);

    lbKnown();
    ~lbKnown();
    lbKnown(const lbKnown&) = delete;
    lbKnown& operator=(const lbKnown&) = delete;

    void clear();
    // Takes the entries' place in the order; entries that compare equal keep the order given.
    void assign(const std::vector<std::string>& entries);
    void assign(std::span<const std::string_view> entries);
    void add(std::string_view entry);
    // Every line of the file (CR LF, LF or CR ends one) as an entry. A file that would take more
    // memory than `memoryLimit` (by default what the machine has free) is refused with a text that
    // names it, and the list is left empty.
    Status readFile(const QString& path, std::optional<size_t> memoryLimit = std::nullopt);

    // Reads the file as LoadUpKnownList does, on a thread of its own; `done` is called on that
    // thread with the outcome, and may not use the list. Until then every other call waits.
    void loadInBackground(const QString& path, std::function<void(const Status&)> done = {});
    // Whether a load in the background is still running.
    bool loading() const { return loading_.load(std::memory_order_acquire); }

    // The sorted image of the list that was read from `textPath`: usable only when its strings are
    // byte for byte the file's, its records are whole and it was sorted in this list's order.
    // True when the list now holds it (mapped, not read); else the list is left as it was.
    bool mapImage(const QString& imagePath, const QString& textPath);
    // Writes the image of a list just read by readFile, by replacing the file whole.
    Status writeImage(const QString& imagePath) const;

    size_t count() const {
        settle();
        return count_;
    }
    std::string_view entry(size_t index) const;
    std::vector<std::string> entries() const;

    // A binary search over the sorted entries that compares the text with the first Significant
    // characters of each entry probed: an entry longer than that matches a text equal to its
    // beginning, never one equal to the whole entry. The index found, if any.
    std::optional<size_t> find(std::string_view text) const;

    // Every entry followed by CR LF, in order.
    std::string fileText() const;

private:
    class Collator;
    class Image;
    // An entry: the first bytes of its search key (of its first Significant characters), which
    // lead the entries' order, and where its text starts. Kept in 32-bit parts so a record takes
    // 12 bytes, here and in the image.
    struct Record {
        uint32_t headHigh;
        uint32_t headLow;
        uint32_t offset;
        uint64_t head() const { return (uint64_t{headHigh} << 32) | headLow; }
        void setHead(uint64_t head) {
            headHigh = static_cast<uint32_t>(head >> 32);
            headLow = static_cast<uint32_t>(head);
        }
    };
    // An entry's place: the key of its first Significant characters, then that of all of them.
    struct SortKeys {
        std::string significant;
        std::string whole;
        // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes the 0 of a defaulted <=> for a pointer
        auto operator<=>(const SortKeys&) const = default;
    };
    std::string_view textAt(uint32_t offset) const;
    // The sort key of the text, or of its first Significant characters, in a buffer of the thread.
    std::string_view keyOf(std::string_view text, bool significantOnly) const;
    // Sorts the records (whose offsets are set) of the entries in texts_.
    void index();
    bool less(const Record& a, const Record& b) const;
    SortKeys sortKeysOf(uint32_t offset) const;
    uint64_t headAt(uint32_t offset) const;
    // Points the views at the list's own strings and records.
    void useOwned();
    // Copies a mapped image into the list's own storage, so that it can change.
    void own();
    // Waits for a load in the background to end.
    void settle() const;

    std::unique_ptr<Collator> collator_;
    std::string texts_;            // every entry followed by its line break
    std::vector<Record> records_;  // in the list's order
    std::shared_ptr<Image> image_; // when the list is a mapped image, not its own storage
    // What the list reads: its own storage or the image's.
    const char* text_ = nullptr;
    size_t textSize_ = 0;
    const Record* entries_ = nullptr;
    size_t count_ = 0;

    mutable std::mutex loaderLock_;
    mutable std::thread loader_;
    mutable std::atomic<bool> loading_{false};
};

// Empties the list and fills it from known.lst in the data folder (or the given file): one entry a
// line, every line an entry, an empty one included. A missing file leaves the list empty and is no
// error; a file that exists but cannot be read is. The sorted image next to the file is mapped
// when it holds the file as it is; else the file is read and sorted and the image written anew
// (where it cannot be written, the list is only read).
Status LoadUpKnownList(lbKnown& list);
Status LoadUpKnownList(lbKnown& list, const QString& path);
// Where the sorted image of the list in `path` is kept.
QString KnownListImagePath(const QString& path);

// The sender's address on the blacklist ("E-mail"), or else the part after its first at sign
// ("Domain"); the matched text is the address or that domain.
std::optional<SenderChecks::KnownSpammer> isInKnownList(const lbKnown& list, std::string_view senderAddress);

// The entries Save makes of the editor's text: every line is tried in turn; a line is dropped when
// it equals the line before it without regard to case (so a repeat is dropped only right after its
// twin), or when it holds an at sign with nothing but digits and underscores before it. A last line
// is kept unless it is empty, the mark of a text that ends in a line break.
std::vector<std::string> rebuildKnownEntries(const QString& editorText);

// What the page "BlackList" of the spam settings window shows and does; the window only mirrors
// these fields and forwards its buttons.
class KnownListEditor {
public:
    static constexpr const char* MissingNotice = "Could not locate the known spammer blacklist!";
    static constexpr const char* RebuildNotice = "Re-building list ... stand by";

    // Edits the blacklist kept in the given file (known.lst in the data folder by default).
    explicit KnownListEditor(lbKnown& list);
    KnownListEditor(lbKnown& list, QString path);

    // Shows the file read-only, or the notice and no buttons when it does not exist.
    void LoadMemoofKnownSpammers();
    void edit();
    void cancel();
    // Rebuilds the blacklist from the text and writes the file when it exists; then shows the file
    // again. noticeShown runs once the notice is up, so the window can paint it before the work.
    Status save(const std::function<void()>& noticeShown = {});

    // The number of entries of the text (its lines that are not blank), shown under "Spammers".
    int lineCount() const;

    QString text;         // the editor's text; the window writes the user's edits here
    bool readOnly = true; // grey while read-only
    bool saveEnabled = false;
    bool cancelEnabled = false;
    bool buttonsVisible = true; // Edit, Save and Cancel
    QString notice;             // empty while the notice panel is hidden
    int topLine = 0;            // the line at the editor's top; the window keeps it and restores it after Save

private:
    lbKnown& list_;
    QString path_;
};

} // namespace veltrane
