/*
 * Interns strings into dense ids 0, 1, 2 … with an open-addressed hash table using linear probing.
 * Its slot count is always a power of two, and it doubles once more than half the slots are used.
 * Each slot holds an id and the upper 32 bits of the hash as a quick check before the full
 * comparison. Each id's full hash is kept, so growing re-places the slots without hashing the
 * texts again. StringArena stores length-prefixed strings back to back and returns their byte
 * offsets.
 */
#include "activity/texttable.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace veltrane {

namespace {

std::uint64_t hashOf(const TextTable::Head& head, std::string_view text) {
    // The length is mixed in here. Texts that differ only by trailing zero bytes within the head
    // therefore still hash apart.
    std::uint64_t h = (head.first * 0x9E3779B97F4A7C15ULL) ^ ((head.second + text.size()) * 0xC2B2AE3D27D4EB4FULL);
    for (size_t at = TextTable::HeadSize; at < text.size(); at += 8) {
        std::uint64_t word = 0;
        // The last chunk may be shorter than 8 bytes. The unread bytes of the word stay zero.
        std::memcpy(&word, text.data() + at, std::min<size_t>(8, text.size() - at));
        h = (h ^ word) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

} // namespace

TextTable::Head TextTable::headOf(std::string_view text) {
    // Texts shorter than HeadSize are zero-padded, so every head is two full words.
    char bytes[HeadSize] = {};
    if (!text.empty()) // an absent text may have no bytes at all
        std::memcpy(bytes, text.data(), std::min(text.size(), HeadSize));
    Head head;
    std::memcpy(&head.first, bytes, 8);
    std::memcpy(&head.second, bytes + 8, 8);
    return head;
}

TextTable::TextTable() : slots_(64), mask_(63) {}

void TextTable::reserve(std::size_t count) {
    texts_.reserve(count);
    keys_.reserve(count);
    hashes_.reserve(count);
}

std::uint32_t TextTable::intern(std::string_view text, const Head& head) {
    const std::uint64_t hash = hashOf(head, text);
    const auto check = static_cast<std::uint32_t>(hash >> 32);
    // The search stops at the first empty slot. Since the table is never more than half full, an
    // empty slot always exists.
    std::uint64_t at = hash & mask_;
    for (;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.id == None)
            break;
        if (slot.check == check && holds(slot.id, text, head))
            return slot.id;
    }
    const std::uint32_t id = addDistinct(text);
    keys_.back().head = head;
    hashes_.back() = hash;
    // The new id takes the empty slot where the search stopped. Growing afterwards re-places all
    // slots, so the slot stays valid.
    slots_[at] = {id, check};
    // At most half full, so a search soon meets an empty slot.
    if (2 * texts_.size() > slots_.size())
        grow();
    return id;
}

std::uint32_t TextTable::addDistinct(std::string_view text) {
    texts_.emplace_back(text);
    keys_.push_back({headOf(text), text.size()});
    hashes_.push_back(0);
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

void TextTable::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id == None)
            continue;
        // Each id's stored hash gives its new position under the wider mask. The check bits move
        // along with the slot.
        std::uint64_t at = hashes_[slot.id] & mask_;
        while (slots_[at].id != None)
            at = (at + 1) & mask_;
        slots_[at] = slot;
    }
}

std::uint32_t StringArena::add(std::string_view text) {
    const size_t at = bytes_.size();
    // A text longer than 65535 bytes is cut to 65535, so the length always fits the 2-byte prefix.
    const auto size = static_cast<std::uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
    // Offsets must fit in 32 bits. Past that, length_error is thrown instead of returning a
    // truncated offset.
    if (at + sizeof size + size > 0xFFFFFFFFu)
        throw std::length_error("too many strings");
    bytes_.resize(at + sizeof size + size);
    std::memcpy(bytes_.data() + at, &size, sizeof size);
    if (size > 0)
        std::memcpy(bytes_.data() + at + sizeof size, text.data(), size);
    return static_cast<std::uint32_t>(at);
}

std::string_view StringArena::operator[](std::uint32_t at) const {
    std::uint16_t size = 0;
    std::memcpy(&size, bytes_.data() + at, sizeof size);
    // The offset must be one returned by add; the prefix there gives the length.
    return std::string_view(bytes_.data() + at + sizeof size, size);
}

} // namespace veltrane
