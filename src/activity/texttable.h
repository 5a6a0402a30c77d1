#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The distinct texts of one column of the log, each kept once and known by its number. A log of a
// million records names only a few thousand dates, times, mailboxes and senders, so a record keeps
// numbers and the lookup of a text has to be cheap: the first 16 bytes of a text (its head) are
// compared as two numbers, and most texts of the log are no longer than that.
class TextTable {
public:
    static constexpr std::uint32_t None = 0xFFFFFFFF;
    static constexpr std::size_t HeadSize = 16;
    struct Head {
        std::uint64_t first = 0, second = 0;
        bool operator==(const Head&) const = default;
    };
    // The head of a text, its bytes past the end of the text read as zero.
    static Head headOf(std::string_view text);

    TextTable();
    // Room for count texts without regrowing (the index still grows as they come).
    void reserve(std::size_t count);
    // The number of this text, added when the table does not hold it yet.
    std::uint32_t intern(std::string_view text) { return intern(text, headOf(text)); }
    std::uint32_t intern(std::string_view text, const Head& head);
    // A new entry that no lookup finds, for a text that must stay apart from equal texts read.
    std::uint32_t addApart(std::string_view text);
    // Whether entry id is this text (of this head).
    bool holds(std::uint32_t id, std::string_view text, const Head& head) const {
        const Key& key = keys_[id];
        return key.head == head && key.size == text.size() && (text.size() <= HeadSize || texts_[id] == text);
    }

    const std::string& operator[](std::uint32_t id) const { return texts_[id]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(texts_.size()); }

private:
    struct Slot {
        std::uint32_t id = None;
        std::uint32_t check = 0; // a part of the hash, so most other texts are told apart at once
    };
    void grow();

    // What tells an entry apart, read together.
    struct Key {
        Head head;
        std::size_t size = 0;
    };
    std::vector<std::string> texts_;
    std::vector<Key> keys_;
    std::vector<std::uint64_t> hashes_; // of each text, for growing the index
    std::vector<Slot> slots_;
    std::uint64_t mask_ = 0;
};

// Texts kept one after another, each known by where it starts: for a column whose texts seldom
// repeat, where a table of distinct texts would only cost.
class TextPile {
public:
    // Where the text is kept. Throws std::length_error past 4 GB of texts.
    std::uint32_t add(std::string_view text);
    std::string_view operator[](std::uint32_t at) const;

private:
    std::vector<char> bytes_;
};

} // namespace veltrane
