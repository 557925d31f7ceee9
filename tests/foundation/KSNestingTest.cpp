// Arrays and dictionaries nested to any depth (a script can build them): released without a
// stack frame per level; described, compared and hashed up to KSMaxNestingDepth levels, past
// which they raise a clear error; archived up to the archiver's own bound.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"
#include "foundation/KSNesting.h"

namespace {

using Obj = KSRef<KSObject>;

enum class Kind { Array, Dictionary, Alternating };

const Kind kinds[] = {Kind::Array, Kind::Dictionary, Kind::Alternating};

const char* kindName(Kind kind) {
    return kind == Kind::Array ? "arrays" : kind == Kind::Dictionary ? "dictionaries" : "alternating";
}

// Whether the container `fromInside` levels out from the string at the bottom is an array.
bool isArrayLevel(Kind kind, size_t fromInside) {
    return kind == Kind::Array || (kind == Kind::Alternating && fromInside % 2 == 0);
}

// `depth` containers around the string "x": each array holds the level below as its one
// element, each dictionary under the key "k".
Obj chain(Kind kind, size_t depth) {
    Obj v = KSStr("x");
    for (size_t i = 0; i < depth; ++i) {
        if (isArrayLevel(kind, i)) {
            auto a = KSMutableArray::array();
            a->addObject(std::move(v));
            v = a;
        } else {
            auto d = KSMutableDictionary::dictionary();
            d->setObjectForKey(std::move(v), "k");
            v = d;
        }
    }
    return v;
}

// The property-list text of chain(kind, depth) at an indentation level: a level stays on one
// line while that line is under 80 columns; otherwise it opens, puts the level below on its own
// line indented two more spaces, and closes on a line of its own.
std::string chainText(Kind kind, size_t depth, unsigned level = 0) {
    if (depth == 0) return "x";
    size_t oneLine = 1;
    for (size_t i = 0; i < depth; ++i) oneLine += isArrayLevel(kind, i) ? 2 : 8;  // "(" ")" or "{k = " "; }"
    bool array = isArrayLevel(kind, depth - 1);
    if (oneLine < 80) return (array ? "(" : "{k = ") + chainText(kind, depth - 1) + (array ? ")" : "; }");
    std::string inner = std::string((level + 1) * 2, ' ') + chainText(kind, depth - 1, level + 1);
    std::string close = std::string(level * 2, ' ') + (array ? ")" : "}");
    return array ? "(\n" + inner + "\n" + close : "{\n" + inner.insert((level + 1) * 2, "k = ") + "; \n" + close;
}

TEST(KSNesting, DeepChainsAreReleasedAndRefusedNotOverflowed) {
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        Obj deep = chain(kind, 100000);
        Obj other = chain(kind, 100000);
        const struct {
            const char* what;
            std::function<void()> run;
            std::string reason;
        } cases[] = {
            {"description", [&] { deep->description(); }, "Cannot describe a value nested more than 512 levels deep."},
            {"format", [&] { KSString::format("state: %@", deep.get()); },
             "Cannot describe a value nested more than 512 levels deep."},
            {"isEqual", [&] { deep->isEqual(other.get()); },
             "Cannot compare a value nested more than 512 levels deep."},
            {"hash", [&] { deep->hash(); }, "Cannot hash a value nested more than 512 levels deep."},
            {"archive", [&] { KSArchiver::archivedDataWithRootObject(deep.get()); },
             "KSArchiver: objects nested deeper than 200 levels"},
        };
        for (const auto& c : cases) {
            std::string raised = "(nothing raised)";
            try {
                c.run();
            } catch (const KSException& e) {
                raised = e.reason()->UTF8String();
            }
            EXPECT_EQ(raised, c.reason) << c.what;
        }
        // A refused walk leaves nothing behind: a shallow value still describes and compares.
        EXPECT_EQ(chain(kind, 3)->description()->UTF8String(), chainText(kind, 3));
        EXPECT_TRUE(chain(kind, 3)->isEqual(chain(kind, 3).get()));
        // Held twice, released from the outside in, then the last holder.
        Obj inner = deep;
        deep = nullptr;
        other = nullptr;
        EXPECT_EQ(inner->retainCount(), 1u);
        inner = nullptr;
    }
}

TEST(KSNesting, ChainsAreDescribedAsBefore) {
    for (Kind kind : kinds)
        for (size_t depth : {1, 9, 39, 40, 100}) {
            SCOPED_TRACE(std::string(kindName(kind)) + " " + std::to_string(depth));
            Obj value = chain(kind, depth);
            EXPECT_EQ(value->description()->UTF8String(), chainText(kind, depth));
            Obj back = value->description()->propertyList();
            ASSERT_TRUE(back);
            EXPECT_TRUE(back->isEqual(value.get()));
            EXPECT_EQ(back->hash(), value->hash());
        }
}

TEST(KSNesting, EscapesCountTowardsTheLineLength) {
    // One string quoted with n escapes of a width: on one line while "(" + quoted + ")" stays
    // under 80 columns.
    const struct {
        char16_t c;
        std::string escape;
        size_t fits;
    } cases[] = {{u'\n', "\\n", 37}, {u'\u00e9', "\\351", 18}, {u'\u20ac', "\\U20ac", 12}};
    for (const auto& c : cases)
        for (size_t n : {c.fits, c.fits + 1}) {
            std::string quoted = "\"";
            for (size_t i = 0; i < n; ++i) quoted += c.escape;
            quoted += "\"";
            auto a = KSMutableArray::array();
            a->addObject(KSStr(std::u16string(n, c.c)));
            EXPECT_EQ(a->description()->UTF8String(), n == c.fits ? "(" + quoted + ")" : "(\n  " + quoted + "\n)");
        }
}

TEST(KSNesting, TheDeepestTextTheReaderTakesIsWrittenBack) {
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        Obj deepest = chain(kind, KSMaxNestingDepth);
        Obj back = deepest->description()->propertyList();
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(deepest.get()));
        Obj beyond = chain(kind, KSMaxNestingDepth + 1);
        EXPECT_THROW(beyond->description(), KSException);
    }
}

// The level `levels` below the top of a chain.
KSObject* below(KSObject* o, size_t levels) {
    for (size_t i = 0; i < levels; ++i) {
        auto* a = ks_cast<KSArray>(o);
        o = a ? a->objectAtIndex(0) : ks_cast<KSDictionary>(o)->objectForKey("k");
    }
    return o;
}

TEST(KSNesting, ReleasingAMillionLevelsNeverRecursesPerLevel) {
    for (Kind kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        Obj deep = chain(kind, 1000000);
        // Another holder keeps the lower half alive while the upper half goes.
        Obj kept = KSRetain(below(deep.get(), 500000));
        deep = nullptr;
        EXPECT_EQ(kept->retainCount(), 1u);
        EXPECT_EQ(below(kept.get(), 500000)->description()->UTF8String(), "x");
        kept = nullptr;
    }
}

}  // namespace
