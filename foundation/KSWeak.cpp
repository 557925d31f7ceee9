#include "foundation/KSWeak.h"

#include <unordered_map>

namespace {
// The block of each object that weak handles refer to. Never destroyed, so objects that go
// while the program exits still find it.
std::unordered_map<const KSObject*, KSWeakBlock*>& blocks() {
    static auto* table = new std::unordered_map<const KSObject*, KSWeakBlock*>();
    return *table;
}
}  // namespace

KSWeakBlock* KSWeakBlock::acquire(KSObject* object) {
    if (object->weaklyReferenced_) {
        KSWeakBlock* block = blocks().at(object);
        block->retainHandle();
        return block;
    }
    auto* block = new KSWeakBlock(object);
    blocks().emplace(object, block);
    object->weaklyReferenced_ = true;
    return block;
}

void KSWeakBlock::dispose() noexcept {
    if (object_) {
        blocks().erase(object_);
        object_->weaklyReferenced_ = false;
    }
    delete this;
}

void KSWeakBlock::objectDestroyed(const KSObject* object) noexcept {
    auto& table = blocks();
    auto it = table.find(object);
    if (it == table.end()) return;
    it->second->object_ = nullptr;
    table.erase(it);
}
