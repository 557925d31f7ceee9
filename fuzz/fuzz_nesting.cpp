// Values nested to any depth, as a script builds them in memory: the input is a little program
// that stacks strings and wraps them in arrays and dictionaries, some steps thousands of times
// over. Describing, formatting, comparing, hashing and archiving must answer or raise
// KSException, never overflow the stack; a description that is given must read back equal;
// and everything must be released without a stack frame per level.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"

namespace {

// Containers made per input, so that one input stays quick.
constexpr size_t kBudget = 1 << 18;

template <class F>
void tryRaising(F&& f) {
    try {
        f();
    } catch (const KSException&) {
    }
}

void check(const KSObject* value, const KSObject* other) {
    tryRaising([&] {
        const KSString* s = KSString::asString(value);
        KSRef<KSString> text = s ? s->stringRepresentation() : value->description();
        KSRef<KSObject> back = text->propertyList();
        if (!back || !back->isEqual(value)) {
            fprintf(stdout, "round trip failed: %s\n", text->UTF8String().c_str());
            fflush(stdout);
            abort();
        }
    });
    tryRaising([&] { KSString::format("%@", value); });
    tryRaising([&] { value->hash(); });
    tryRaising([&] { value->isEqual(other); });
    tryRaising([&] {
        KSRef<KSData> archive = KSArchiver::archivedDataWithRootObject(value);
        KSRef<KSObject> back = KSUnarchiver::unarchiveObjectWithData(archive.get());
        if (!back || !back->isEqual(value)) abort();
    });
}

}  // namespace

// Each byte is a step: the low three bits pick it, the high bit repeats it (the next byte
// times 1024, plus one), the rest picks a string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<KSRef<KSObject>> stack;
    size_t made = 0;
    for (size_t i = 0; i < size && made < kBudget; ++i) {
        uint8_t step = data[i];
        size_t times = 1;
        if (step & 0x80) times = (i + 1 < size ? data[++i] : 0) * 1024u + 1;
        std::string word(1, static_cast<char>("x y\"\\\n/_"[step >> 3 & 7]));
        switch (step & 7) {
        case 0: stack.push_back(KSStr(word)); break;
        case 1: stack.push_back(KSMutableArray::array()); break;
        case 2:
        case 3:
            if (stack.empty()) break;
            for (size_t n = 0; n < times && made < kBudget; ++n, ++made) {
                if ((step & 7) == 2) {
                    auto a = KSMutableArray::array();
                    a->addObject(std::move(stack.back()));
                    stack.back() = a;
                } else {
                    auto d = KSMutableDictionary::dictionary();
                    d->setObjectForKey(std::move(stack.back()), std::string_view(word));
                    stack.back() = d;
                }
            }
            break;
        case 4:  // the top two in one array
            if (stack.size() < 2) break;
            {
                auto a = KSMutableArray::array();
                a->addObject(std::move(stack[stack.size() - 2]));
                a->addObject(std::move(stack.back()));
                stack.pop_back();
                stack.back() = a;
                ++made;
            }
            break;
        case 5:
            if (!stack.empty()) stack.push_back(stack.back());
            break;
        case 6:
            if (!stack.empty()) stack.pop_back();
            break;
        default: stack.push_back(KSMutableDictionary::dictionary()); break;
        }
    }
    for (size_t i = 0; i < stack.size(); ++i) check(stack[i].get(), stack[(i + 1) % stack.size()].get());
    return 0;
}
