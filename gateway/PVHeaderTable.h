// The gateway's header table: an ordered table of slots, each holding every entry of one header
// name in the order given. Iteration is slot order, then insertion order within a slot, so with
// no removals headers come out in the order their names first appeared and repeated headers stay
// together in the order received.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class PVHeaderTable {
public:
    static constexpr size_t InitialSlots = 30;
    static constexpr size_t GrowthSlots = 10;

    explicit PVHeaderTable(size_t slots = InitialSlots);

    // Appends to the slot of `name` (exact, case-sensitive comparison) or takes the first empty slot.
    void insert(std::string name, std::string value);
    // The first value given for `name`, or nullptr.
    const std::string* findValue(const std::string& name) const;
    bool contains(const std::string& name) const { return findValue(name) != nullptr; }
    // Empties the slot of `name`; the hole is reused by a later insert.
    void remove(const std::string& name);
    // Replaces every value of `name` by one.
    void set(const std::string& name, std::string value);

    void forEach(const std::function<void(const std::string& name, const std::string& value)>& visit) const;
    size_t slotCount() const { return slots_.size(); }
    size_t entryCount() const;

private:
    using Entry = std::pair<std::string, std::string>;
    long slotOf(const std::string& name) const;
    void addEmptySlots(size_t count);
    std::vector<std::vector<Entry>> slots_;
    // A peer may send tens of thousands of headers: finding a name's slot and the first empty
    // slot must not scan the table, or reading one answer would take time quadratic in its size.
    std::unordered_map<std::string, size_t> slotOfName_;
    // Slots from here on have never held a header; the empty ones before it were emptied by
    // remove, and only those are listed.
    size_t firstUnused_ = 0;
    std::set<size_t> emptied_;
};
