#include "gateway/PVHeaderTable.h"

long PVHeaderTable::slotOf(const std::string& name) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].empty() && slots_[i].front().first == name) return long(i);
    return -1;
}

void PVHeaderTable::insert(std::string name, std::string value) {
    if (long i = slotOf(name); i >= 0) {
        slots_[size_t(i)].emplace_back(std::move(name), std::move(value));
        return;
    }
    for (auto& slot : slots_) {
        if (slot.empty()) {
            slot.emplace_back(std::move(name), std::move(value));
            return;
        }
    }
    size_t first = slots_.size();
    slots_.resize(first + GrowthSlots);
    slots_[first].emplace_back(std::move(name), std::move(value));
}

const std::string* PVHeaderTable::findValue(const std::string& name) const {
    long i = slotOf(name);
    return i < 0 ? nullptr : &slots_[size_t(i)].front().second;
}

void PVHeaderTable::remove(const std::string& name) {
    if (long i = slotOf(name); i >= 0) {
        slots_[size_t(i)].clear();
        slots_[size_t(i)].shrink_to_fit();
    }
}

void PVHeaderTable::set(const std::string& name, std::string value) {
    if (long i = slotOf(name); i >= 0) {
        auto& slot = slots_[size_t(i)];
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
