// An index from 64-bit hashes to entry numbers, kept in one flat array. A million keywords need a
// look-up each while they are taken in: a node-based map costs a cache miss a node and three times
// the memory; here a look-up mostly touches one cache line.
#pragma once

#include <cstdint>
#include <vector>

namespace karvelo {

class HashIndex {
public:
    static constexpr std::uint32_t None = UINT32_MAX;

    // Room for this many entries in all without growing; never shrinks.
    void Reserve(std::size_t entries)
    {
        std::size_t capacity = table.empty() ? 16 : table.size();
        while (entries > capacity / 10 * 7)
            capacity *= 2;
        if (capacity != table.size())
            Rehash(capacity);
    }

    // The value of the first entry under `hash` that `same(value)` accepts, or None.
    template <class Same>
    std::uint32_t Find(std::uint64_t hash, Same same) const
    {
        if (table.empty())
            return None;
        for (std::size_t at = SlotOf(hash);; at = (at + 1) & (table.size() - 1)) {
            const Slot& slot = table[at];
            if (slot.value == None)
                return None;
            if (slot.hash == hash && same(slot.value))
                return slot.value;
        }
    }

    // Adds an entry; one with an equal key is the caller's to have looked for first.
    void Insert(std::uint64_t hash, std::uint32_t value)
    {
        Reserve(count + 1);
        std::size_t at = SlotOf(hash);
        while (table[at].value != None)
            at = (at + 1) & (table.size() - 1);
        table[at] = {hash, value};
        ++count;
    }

    std::size_t Size() const { return count; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t value = None;
    };

    // Fibonacci hashing: the high bits of the product spread any hash over the table.
    std::size_t SlotOf(std::uint64_t hash) const
    {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift);
    }

    void Rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(table);
        shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --shift;
        for (const Slot& slot : old)
            if (slot.value != None) {
                std::size_t at = SlotOf(slot.hash);
                while (table[at].value != None)
                    at = (at + 1) & (table.size() - 1);
                table[at] = slot;
            }
    }

    std::vector<Slot> table;
    std::size_t count = 0;
    int shift = 64;
};

}  // namespace karvelo
