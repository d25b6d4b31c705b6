// A map from stop ids to values for the stop book. Trips of thousands of
// stops look every id up several times a call, so the table is flat: one
// array of slots probed in line, each naming an entry of a second array,
// instead of a node per id reached through a bucket chain. Entries are only
// added, or all dropped at once. Nothing iterates the table in hash order,
// so the hash never shows in any output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// `Key` is std::string (the map keeps its own ids) or std::string_view (the
// ids belong to the caller and must outlive the map's use of them).
template <class Key, class Value>
class IdMap {
public:
    static constexpr std::size_t npos = SIZE_MAX;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Room for `n` entries without growing the table.
    void reserve(std::size_t n) {
        // Grown at least twofold, so that reserving a little more on every call stays linear.
        if (n > entries_.capacity()) entries_.reserve(std::max(n, 2 * entries_.capacity()));
        if (2 * n > slots_.size()) rebuild(2 * n);
    }
    // Drops every entry and keeps the room.
    void clear() {
        if (entries_.empty()) return;
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), Slot{});
    }

    // The entry holding `id`, or npos.
    std::size_t index_of(std::string_view id) const { return index_of(id, hash(id)); }
    Value* find(std::string_view id) {
        const std::size_t i = index_of(id);
        return i == npos ? nullptr : &entries_[i].second;
    }
    const Value* find(std::string_view id) const {
        const std::size_t i = index_of(id);
        return i == npos ? nullptr : &entries_[i].second;
    }
    bool contains(std::string_view id) const { return index_of(id) != npos; }

    // The entry holding `id`, added with `fresh` when there is none; whether it was added.
    std::pair<std::size_t, bool> emplace(std::string_view id, const Value& fresh = Value{}) {
        return emplace(id, hash(id), fresh);
    }

    // Looks up `key_of(k)` for k = 0 .. n-1 in turn and calls `f(k, entry)`,
    // entry being the index of the entry holding it: added when missing by
    // emplace_each, npos when missing for find_each. The slots and entries of
    // the lookups a few places on are fetched ahead: on long lists in no
    // particular order most of a lookup's time is spent waiting for memory,
    // and so it overlaps. `f` may change values but must not add entries.
    template <class KeyOf, class F>
    void emplace_each(std::size_t n, KeyOf&& key_of, F&& f) {
        walk<true>(*this, n, key_of, f);
    }
    template <class KeyOf, class F>
    void find_each(std::size_t n, KeyOf&& key_of, F&& f) const {
        walk<false>(*this, n, key_of, f);
    }

    // The value of entry `i` (from index_of, emplace or each). Entries stay
    // where they are until the map is cleared; a reference lasts until the next emplace.
    Value& value(std::size_t i) { return entries_[i].second; }
    const Value& value(std::size_t i) const { return entries_[i].second; }
    // Calls `f(key, value)` for every entry, in the order they were added.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& e : entries_) f(e.first, e.second);
    }
    template <class F>
    void for_each_value(F&& f) {
        for (auto& e : entries_) f(e.second);
    }

private:
    struct Slot {
        std::uint32_t entry = 0;  // 1 + the entry's index; 0 for an empty slot
        std::uint32_t tag = 0;    // the bits of the id's hash above those that pick the slot
    };
    static std::size_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
    static std::uint32_t tag_of(std::size_t h) {
        if constexpr (sizeof(std::size_t) > 4) {
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32);
        } else {
            return static_cast<std::uint32_t>(h);  // 32-bit targets: the whole hash
        }
    }
    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t index_of(std::string_view id, std::size_t h) const {
        if (slots_.empty()) return npos;
        const std::uint32_t tag = tag_of(h);
        for (std::size_t s = h & mask();; s = (s + 1) & mask()) {
            const Slot& slot = slots_[s];
            if (slot.entry == 0) return npos;
            if (slot.tag == tag && std::string_view(entries_[slot.entry - 1].first) == id) return slot.entry - 1;
        }
    }
    std::pair<std::size_t, bool> emplace(std::string_view id, std::size_t h, const Value& fresh) {
        if (2 * (entries_.size() + 1) > slots_.size()) rebuild(std::max<std::size_t>(4 * (entries_.size() + 1), 16));
        const std::uint32_t tag = tag_of(h);
        std::size_t s = h & mask();
        for (;; s = (s + 1) & mask()) {
            const Slot& slot = slots_[s];
            if (slot.entry == 0) break;
            if (slot.tag == tag && std::string_view(entries_[slot.entry - 1].first) == id)
                return {slot.entry - 1, false};
        }
        if (entries_.size() >= UINT32_MAX - 1) throw std::length_error("too many stop ids");
        entries_.emplace_back(Key(id), fresh);
        slots_[s] = Slot{static_cast<std::uint32_t>(entries_.size()), tag};
        return {entries_.size() - 1, true};
    }
    template <bool Add, class Self, class KeyOf, class F>
    static void walk(Self& self, std::size_t n, KeyOf& key_of, F& f) {
        constexpr std::size_t kAhead = 8;  // slots fetched this many lookups ahead, entries half as many
        std::size_t hashes[kAhead];         // of lookups k .. k + kAhead - 1, at k % kAhead
        for (std::size_t k = 0; k < n && k < kAhead; ++k) {
            hashes[k] = hash(key_of(k));
            self.fetch_slot(hashes[k]);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t h = hashes[k % kAhead];
            if (k + kAhead / 2 < n) self.fetch_entry(hashes[(k + kAhead / 2) % kAhead]);
            std::size_t entry;
            if constexpr (Add) {
                entry = self.emplace(key_of(k), h, Value{}).first;
            } else {
                entry = self.index_of(key_of(k), h);
            }
            if (k + kAhead < n) {
                hashes[k % kAhead] = hash(key_of(k + kAhead));
                self.fetch_slot(hashes[k % kAhead]);
            }
            f(k, entry);
        }
    }
    void fetch_slot(std::size_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask()]);
    }
    void fetch_entry(std::size_t h) const {
        if (slots_.empty()) return;
        const Slot& slot = slots_[h & mask()];
        if (slot.entry != 0) __builtin_prefetch(&entries_[slot.entry - 1]);
    }
    // A table of at least `want` slots (a power of two) holding every entry again.
    void rebuild(std::size_t want) {
        std::size_t n = 16;
        while (n < want) n *= 2;
        slots_.assign(n, Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::size_t h = hash(entries_[i].first);
            std::size_t s = h & mask();
            while (slots_[s].entry != 0) s = (s + 1) & mask();
            slots_[s] = Slot{static_cast<std::uint32_t>(i + 1), tag_of(h)};
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::pair<Key, Value>> entries_;
};

}  // namespace vesk
