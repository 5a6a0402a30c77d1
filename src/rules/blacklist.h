#pragma once

#include "base/status.h"
#include "rules/senderchecks.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

inline const QString KnownListFile = QStringLiteral("known.lst");

// The known-spammer blacklist: addresses and domain names, kept in the order of the locale's
// comparison without regard to case (the comparison the regional settings' collator makes, fixed
// when the list is made) of their first Significant characters, then of the whole entries: the
// order the search relies on. Duplicates are allowed. Entries are bytes as in the file; UTF-8 entries
// are read as UTF-8 and any other as Windows-1252. An entry never holds a line break.
//
// Public lists reach millions of entries, so the list stays compact: the texts in one buffer (a
// file's bytes as read), and per entry only where it starts and the first bytes of its sort key.
// Whole sort keys are made again when those first bytes cannot decide.
class lbKnown {
public:
    // Only the first Significant characters of an entry count when the list is searched.
    static constexpr size_t Significant = 80;
    // Bytes of memory an entry takes beside its text.
    static constexpr size_t EntryBytes = sizeof(uint32_t) + sizeof(uint64_t);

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

    size_t count() const { return offsets_.size(); }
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
    struct Keyed {
        uint64_t head; // the first bytes of the entry's search key (of its first Significant characters)
        uint32_t offset;
    };
    // An entry's place: the key of its first Significant characters, then that of all of them.
    struct SortKeys {
        std::string significant;
        std::string whole;
        auto operator<=>(const SortKeys&) const = default;
    };
    std::string_view textAt(uint32_t offset) const;
    // The sort key of the text, or of its first Significant characters, in a buffer of the thread.
    std::string_view keyOf(std::string_view text, bool significantOnly) const;
    // Sorts the entries that start at `starts` in texts_ and makes the index of them.
    void index(std::vector<uint32_t> starts);
    bool less(const Keyed& a, const Keyed& b) const;
    SortKeys sortKeysOf(uint32_t offset) const;
    uint64_t headAt(uint32_t offset) const;

    std::unique_ptr<Collator> collator_;
    std::string texts_;             // every entry followed by its line break
    std::vector<uint32_t> offsets_; // where each entry starts, in the list's order
    // The first bytes of each entry's search key (of its first Significant characters), packed,
    // so that most steps of a search stay in the cache; they also lead the entries' order.
    std::vector<uint64_t> searchHeads_;
};

// Empties the list and fills it from known.lst in the data folder (or the given file): one entry a
// line, every line an entry, an empty one included. A missing file leaves the list empty and is no
// error; a file that exists but cannot be read is.
Status LoadUpKnownList(lbKnown& list);
Status LoadUpKnownList(lbKnown& list, const QString& path);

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
