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
    // A block whose object lives stays with it: a component instance points its links at the
    // same controllers again on every request, and finding the block is cheaper than making it.
    if (!object_) delete this;
}

void KSWeakBlock::objectDestroyed(const KSObject* object) noexcept {
    auto& table = blocks();
    auto it = table.find(object);
    if (it == table.end()) return;
    KSWeakBlock* block = it->second;
    table.erase(it);
    block->object_ = nullptr;
    if (block->handles_ == 0) delete block;
}
