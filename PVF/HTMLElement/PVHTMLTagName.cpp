/*
 * Builds the template parser's tag, termination and entity tables once per process, and interns
 * tag and attribute names through two lookup layers. A lookup first tries a 256-slot direct-mapped
 * front cache keyed by the raw spelling. On a miss, the slow path searches a hash map that holds
 * both raw and lower-case spellings, so each spelling is lower-cased only once and every spelling
 * of a name maps to one record or string. Tag records are filled from the tables by makeRecord, so
 * the parser reads kind, row and mask from the record. Tables, maps and caches are never freed.
 */
#include "PVF/HTMLElement/PVHTMLTagName.h"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Transparent hashing together with std::equal_to<> lets find take a u16string_view, so a lookup
// with a raw name builds no std::u16string.
struct U16Hash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>()(s); }
};
template <class V>
using U16Map = std::unordered_map<std::u16string, V, U16Hash, std::equal_to<>>;
using U16Set = std::unordered_set<std::u16string, U16Hash, std::equal_to<>>;

// ---- the parser's tables ------------------------------------------------------------------

// Tags that always enclose content.
constexpr const char16_t* kContainerTable[] = {
    u"title", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"a", u"p", u"address", u"xmp", u"ul", u"ol",
    u"li", u"dl", u"dt", u"dd", u"pre", u"plaintext", u"listing", u"menu", u"dir", u"tt", u"b", u"i",
    u"em", u"strong", u"code", u"samp", u"kbd", u"var", u"cite", u"blockquote", u"strike", u"form",
    u"select", u"option", u"textarea", u"table", u"caption", u"tr", u"th", u"td", u"fig", u"head", u"u",
    u"body", u"center", u"html", u"style", u"div", u"dfn", u"q", u"lang", u"au", u"person", u"acronym",
    u"abrev", u"ins", u"del", u"s", u"lh", u"credit", u"math", u"thead", u"tbody", u"note", u"fn", u"bq",
    u"font", u"basefont", u"nobr", u"map", u"frameset", u"noframes", u"script", u"big", u"small", u"sub",
    u"sup", u"area", u"applet", u"marquee", u"plover",
};

// Tags that never enclose content.
constexpr const char16_t* kEmptyTable[] = {
    u"isindex", u"img", u"input", u"hr", u"br", u"base", u"!--", u"meta", u"link", u"range",
    u"banner", u"tab", u"overlay", u"col", u"wbr", u"embed", u"frame", u"param", u"bgsound", u"!doctype",
};

// For an open container (the row's first name), the start tags that end it implicitly.
struct TerminationRow {
    const char16_t* open;
    std::initializer_list<const char16_t*> endedBy;
};
const TerminationRow kTerminationTable[] = {
    {u"p", {u"p", u"form", u"ul", u"blockquote", u"ol", u"dl", u"dt", u"dd", u"dir", u"menu", u"pre",
            u"address", u"xmp", u"listing", u"li"}},
    {u"li", {u"li"}},
    {u"option", {u"option"}},
    {u"thead", {u"tr", u"tfoot", u"tbody"}},
    {u"tfoot", {u"thead", u"tbody", u"tr"}},
    {u"tbody", {u"tbody"}},
    {u"tr", {u"tr", u"tbody"}},
    {u"td", {u"td", u"tr", u"th"}},
    {u"th", {u"th", u"tr"}},
    {u"dt", {u"dt"}},
    {u"dd", {u"dd", u"dt"}},
    {u"lh", {u"lh", u"li"}},
    {u"font", {u"font", u"fontbase"}},
    {u"fontbase", {u"fontbase"}},
};
constexpr size_t kTerminationRows = sizeof(kTerminationTable) / sizeof(kTerminationTable[0]);
// Each row is one bit of the uint16_t masks; fourteen rows are used.
static_assert(kTerminationRows <= 16, "termination rows must fit the 16-bit mask");

// Character entities, searched in this order. Codes are ISO 8859-1.
struct Entity {
    const char16_t* name;
    unsigned code;
};
constexpr Entity kEntityTable[] = {
    {u"lt", 60}, {u"LT", 60}, {u"gt", 62}, {u"GT", 62}, {u"amp", 38}, {u"AMP", 38}, {u"quot", 34},
    {u"QUOT", 34},
    {u"Agrave", 192}, {u"Aacute", 193}, {u"Acirc", 194}, {u"Atilde", 195}, {u"Auml", 196},
    {u"Aring", 197}, {u"AElig", 198}, {u"Ccedil", 199}, {u"Egrave", 200}, {u"Eacute", 201},
    {u"Ecirc", 202}, {u"Euml", 203}, {u"Igrave", 204}, {u"Iacute", 205}, {u"Icirc", 206},
    {u"Iuml", 207}, {u"ETH", 208}, {u"Ntilde", 209}, {u"Ograve", 210}, {u"Oacute", 211},
    {u"Ocirc", 212}, {u"Otilde", 213}, {u"Ouml", 214}, {u"?", 215}, {u"Oslash", 216},
    {u"Ugrave", 217}, {u"Uacute", 218}, {u"Ucirc", 219}, {u"Uuml", 220}, {u"Yacute", 221},
    {u"THORN", 222}, {u"szlig", 223}, {u"agrave", 224}, {u"aacute", 225}, {u"acirc", 226},
    {u"atilde", 227}, {u"auml", 228}, {u"aring", 229}, {u"aelig", 230}, {u"ccedil", 231},
    {u"egrave", 232}, {u"eacute", 233}, {u"ecirc", 234}, {u"euml", 235}, {u"igrave", 236},
    {u"iacute", 237}, {u"icirc", 238}, {u"iuml", 239}, {u"eth", 240}, {u"ntilde", 241},
    {u"ograve", 242}, {u"oacute", 243}, {u"ocirc", 244}, {u"otilde", 245}, {u"ouml", 246},
    {u"oslash", 248}, {u"ugrave", 249}, {u"uacute", 250}, {u"ucirc", 251}, {u"uuml", 252},
    {u"yacute", 253}, {u"thorn", 254}, {u"yuml", 255},
};

// Derived from the static tables on the first call of tables(). The sets answer membership; the
// two maps answer termination by row number and by bit mask.
struct Tables {
    U16Set containers;
    U16Set empties;
    U16Map<int> terminationRow;          // open container -> row
    U16Map<uint16_t> terminatesMask;     // new start tag -> rows it ends
    // Entities grouped by first character, each group in table order: a prefix match needs the
    // first character to be equal, so searching one group gives the table-order answer.
    std::array<std::vector<const Entity*>, 128> entitiesByFirst;

    Tables() {
        for (const char16_t* t : kContainerTable) containers.emplace(t);
        for (const char16_t* t : kEmptyTable) empties.emplace(t);
        for (size_t r = 0; r < kTerminationRows; ++r) {
            terminationRow.emplace(kTerminationTable[r].open, static_cast<int>(r));
            // A name's mask gets one bit for each row that lists it. "tr" appears in rows 3
            // (thead), 4 (tfoot), 6 (tr), 7 (td) and 8 (th), so its mask is 8+16+64+128+256 = 472.
            for (const char16_t* t : kTerminationTable[r].endedBy)
                terminatesMask[std::u16string(t)] |= static_cast<uint16_t>(1u << r);
        }
        // Every entity name starts with an ASCII character, and pushing in table order keeps each
        // group in search order.
        for (const Entity& e : kEntityTable) entitiesByFirst[e.name[0] & 0x7f].push_back(&e);
    }
};

const Tables& tables() {
    // Built on the first call and never deleted, so the reference it returns stays valid until the
    // process ends.
    static const Tables* t = new Tables();
    return *t;
}

// ---- lower-casing caches ------------------------------------------------------------------

bool isASCII(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

// ASCII names are lower-cased here by adding 32 to A–Z. A name with any character at or above 0x80
// uses the string class's own lower-casing.
std::u16string lowercased(std::u16string_view raw) {
    if (isASCII(raw)) {
        std::u16string out(raw);
        for (char16_t& c : out)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return out;
    }
    return KSString::stringWithCharacters(raw)->lowercaseString()->chars();
}

// Termination keys are checked first and always become containers: "tfoot" is in no other table
// but gets Container with row 4. A name in no table stays Unknown with row -1. terminates is
// filled separately from kind.
_PVHTMLTagName* makeRecord(const std::u16string& lower) {
    const Tables& t = tables();
    auto* rec = new _PVHTMLTagName();
    rec->name = KSMake<KSString>(lower);
    if (auto it = t.terminationRow.find(lower); it != t.terminationRow.end()) {
        rec->kind = _PVHTMLTagName::Container;
        rec->terminationRow = static_cast<int8_t>(it->second);
    } else if (t.empties.count(lower)) {
        rec->kind = _PVHTMLTagName::Empty;
    } else if (t.containers.count(lower)) {
        rec->kind = _PVHTMLTagName::Container;
    }
    if (auto it = t.terminatesMask.find(lower); it != t.terminatesMask.end()) rec->terminates = it->second;
    rec->rawText = lower == u"script" || lower == u"style";
    return rec;
}

// Maps every spelling met, raw and lower-case, to the single record for its lower-case name.
U16Map<_PVHTMLTagName*>& tagCache() {
    static auto* cache = new U16Map<_PVHTMLTagName*>();
    return *cache;
}

U16Map<KSRef<KSString>>& attributeNameCache() {
    static auto* cache = new U16Map<KSRef<KSString>>();
    return *cache;
}

}  // namespace

namespace {
// A small direct-mapped table in front of each cache: templates repeat a few dozen names, and
// comparing one short string is cheaper than hashing it.
template <class V>
struct FrontCache {
    struct Slot {
        std::u16string raw;
        V value{};
        bool used = false;
    };
    std::array<Slot, 256> slots;
    // Mixes the length with the first, middle and last characters. For "td": 2*31 + 116*7 + 100*3
    // + 100 = 1274, and 1274 & 255 = 250. An empty string always uses slot 0.
    static size_t index(std::u16string_view s) {
        size_t n = s.size();
        return (n * 31 + (n ? s[0] * 7u + s[n - 1] * 3u + s[n / 2] : 0)) & 255;
    }
    const V* find(std::u16string_view s) const {
        const Slot& slot = slots[index(s)];
        // Another name in the same slot fails the exact comparison, so a collision costs a miss,
        // never a wrong answer. "TD" and "td" are cached as different raw spellings.
        return slot.used && slot.raw == s ? &slot.value : nullptr;
    }
    void store(std::u16string_view s, const V& value) {
        // Long names are rare and would only push out short ones.
        if (s.size() > 32) return;
        // The cache is direct-mapped, so a store replaces whatever name held the slot.
        Slot& slot = slots[index(s)];
        slot.raw.assign(s);
        slot.value = value;
        slot.used = true;
    }
};
}  // namespace

const _PVHTMLTagName* _PVHTMLTagNameForRawName(std::u16string_view raw) {
    static auto* front = new FrontCache<const _PVHTMLTagName*>();
    if (auto* hit = front->find(raw)) return *hit;
    const _PVHTMLTagName* rec = _PVHTMLTagNameForRawNameSlow(raw);
    front->store(raw, rec);
    return rec;
}

KSRef<KSString> _PVHTMLLowercaseAttributeName(std::u16string_view raw) {
    static auto* front = new FrontCache<KSRef<KSString>>();
    if (auto* hit = front->find(raw)) return *hit;
    KSRef<KSString> name = _PVHTMLLowercaseAttributeNameSlow(raw);
    front->store(raw, name);
    return name;
}

// When the raw spelling misses, the record is found or made under the lower-case key, and the raw
// spelling is then added as a key too. For example, "TD" seen before any "td" creates one record
// stored under both "td" and "TD".
const _PVHTMLTagName* _PVHTMLTagNameForRawNameSlow(std::u16string_view raw) {
    auto& cache = tagCache();
    if (auto it = cache.find(raw); it != cache.end()) return it->second;
    std::u16string lower = lowercased(raw);
    _PVHTMLTagName* rec;
    // The raw name is already lower-case and was not found above, so no record exists yet; the
    // emplace below stores it under this one key.
    if (lower == raw) {
        rec = makeRecord(lower);
    } else if (auto it = cache.find(lower); it != cache.end()) {
        rec = it->second;
    } else {
        rec = makeRecord(lower);
        cache.emplace(lower, rec);
    }
    cache.emplace(std::u16string(raw), rec);
    return rec;
}

KSRef<KSString> _PVHTMLLowercaseAttributeNameSlow(std::u16string_view raw) {
    auto& cache = attributeNameCache();
    if (auto it = cache.find(raw); it != cache.end()) return it->second;
    std::u16string lower = lowercased(raw);
    KSRef<KSString> value;
    if (auto it = cache.find(lower); it != cache.end()) {
        value = it->second;
    } else {
        value = KSMake<KSString>(lower);
        // When raw is already lower-case, the emplace below adds that same key. So the lower-case
        // key is added here only for a different spelling.
        if (lower != raw) cache.emplace(lower, value);
    }
    cache.emplace(std::u16string(raw), value);
    return value;
}

bool _PVHTMLParserTables::isTerminationKey(std::u16string_view tag) {
    return tables().terminationRow.find(tag) != tables().terminationRow.end();
}

bool _PVHTMLParserTables::isInEmptyTable(std::u16string_view tag) {
    return tables().empties.find(tag) != tables().empties.end();
}

bool _PVHTMLParserTables::isInContainerTable(std::u16string_view tag) {
    return tables().containers.find(tag) != tables().containers.end();
}

// Both lookups must succeed. With mask 472 for "tr", an open "td" (row 7) is ended because bit 7
// is set; an open "tbody" (row 5) is not.
bool _PVHTMLParserTables::canBeTerminated(std::u16string_view openTag, std::u16string_view newTag) {
    const Tables& t = tables();
    auto row = t.terminationRow.find(openTag);
    if (row == t.terminationRow.end()) return false;
    auto mask = t.terminatesMask.find(newTag);
    return mask != t.terminatesMask.end() && (mask->second >> row->second) & 1u;
}

// Only the group for the first character is scanned, in table order. The first entity whose whole
// name begins `name` wins, so text may follow it: "amp;x" matches "amp", sets matched to 3 and
// returns 38. Matching is case-sensitive, so "Amp" returns 0.
unsigned _PVHTMLParserTables::lookupEntity(std::u16string_view name, size_t* matched) {
    // An empty name, or one whose first character is outside ASCII, has no group. matched is left
    // unchanged whenever 0 is returned.
    if (name.empty() || name[0] >= 0x80) return 0;
    for (const Entity* e : tables().entitiesByFirst[name[0]]) {
        std::u16string_view entityName(e->name);
        if (name.substr(0, entityName.size()) == entityName) {
            if (matched) *matched = entityName.size();
            return e->code;
        }
    }
    return 0;
}
