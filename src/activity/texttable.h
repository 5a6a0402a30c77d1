#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The distinct strings of one column of the log, each kept once and known by its number. A log of a
// million records names only a few thousand dates, times, mailboxes and senders, so a record keeps
// numbers and the lookup of a text has to be cheap: the first 16 bytes of a text (its head) are
// compared as two numbers, and most strings of the log are no longer than that.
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
    // Room for count strings without regrowing (the index still grows as they come).
    void reserve(std::size_t count);
    // The number of this text, added when the table does not hold it yet.
    std::uint32_t intern(std::string_view text) { return intern(text, headOf(text)); }
    std::uint32_t intern(std::string_view text, const Head& head);
    // A new entry that no lookup finds, for a string that must stay distinct from equal strings read.
    std::uint32_t addDistinct(std::string_view text);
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
        std::uint32_t check = 0; // a part of the hash, so most other strings are rejected at once
    };
    void grow();

    // What distinguishes an entry, read together.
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

// Strings stored back to back, each known by its offset: for a column whose values seldom repeat,
// where a table of distinct strings would only cost.
class StringArena {
public:
    // The offset of the stored string. Throws std::length_error past 4 GB in all.
    std::uint32_t add(std::string_view text);
    std::string_view operator[](std::uint32_t at) const;

private:
    std::vector<char> bytes_;
};

} // namespace veltrane
