/*
 * Keeps one vector of entries per header name, a map from name to slot index and a set of slots
 * freed by remove. insert, set and remove keep all three in step, and forEach walks the slots in
 * order.
 */
#include "gateway/PVHeaderTable.h"

PVHeaderTable::PVHeaderTable(size_t slots) { addEmptySlots(slots); }

void PVHeaderTable::addEmptySlots(size_t count) { slots_.resize(slots_.size() + count); }

long PVHeaderTable::slotOf(const std::string& name) const {
    auto found = slotOfName_.find(name);
    return found == slotOfName_.end() ? -1 : long(found->second);
}

void PVHeaderTable::insert(std::string name, std::string value) {
    if (long i = slotOf(name); i >= 0) {
        slots_[size_t(i)].emplace_back(std::move(name), std::move(value));
        return;
    }
    size_t slot;
    if (!emptied_.empty()) {
        // The set is ordered, so the lowest emptied slot is reused first. Only when none is left
        // is a never-used slot taken, and the table grows by GrowthSlots when every slot is in
        // use.
        slot = *emptied_.begin();
        emptied_.erase(emptied_.begin());
    } else {
        if (firstUnused_ == slots_.size()) addEmptySlots(GrowthSlots);
        slot = firstUnused_++;
    }
    // The map copies name here, before the next line moves it into the slot.
    slotOfName_.emplace(name, slot);
    slots_[slot].emplace_back(std::move(name), std::move(value));
}

const std::string* PVHeaderTable::findValue(const std::string& name) const {
    long i = slotOf(name);
    return i < 0 ? nullptr : &slots_[size_t(i)].front().second;
}

void PVHeaderTable::remove(const std::string& name) {
    auto found = slotOfName_.find(name);
    if (found == slotOfName_.end()) return;
    size_t slot = found->second;
    slotOfName_.erase(found);
    slots_[slot].clear();
    slots_[slot].shrink_to_fit();
    emptied_.insert(slot);
}

void PVHeaderTable::set(const std::string& name, std::string value) {
    if (long i = slotOf(name); i >= 0) {
        auto& slot = slots_[size_t(i)];
        // Keeps the first entry, and with it the name's position, and drops the rest.
        slot.resize(1);
        slot.front().second = std::move(value);
        return;
    }
    insert(name, std::move(value));
}

void PVHeaderTable::forEach(const std::function<void(const std::string&, const std::string&)>& visit) const {
    for (const auto& slot : slots_)
        for (const auto& entry : slot) visit(entry.first, entry.second);
}

size_t PVHeaderTable::entryCount() const {
    size_t n = 0;
    for (const auto& slot : slots_) n += slot.size();
    return n;
}
