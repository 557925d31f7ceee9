// Declarations files come from application directories: the parser must accept or refuse any
// text with a parse error (never a crash, a hang or an unbounded stack), and a template with
// the accepted declarations must substitute without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/Foundation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        PVRegisterApplicationClasses();
        return true;
    }();
    (void)ready;
    std::u16string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text.push_back(data[i]);
    KSRef<KSDictionary> declarations;
    try {
        declarations = PVPropertyListParser::declarationsWithString(KSStr(text).get());
    } catch (const KSException& e) {
        if (!e.hasName(KSParseErrorException)) __builtin_trap();
        return 0;
    }
    if (!declarations) __builtin_trap();
    // Substitute into a small template naming the first few declarations; element classes may
    // refuse their associations, which is an ordinary exception.
    std::string html = "<p>";
    size_t n = 0;
    declarations->forEach([&](KSObject* key, KSObject*) {
        if (n++ < 4) html += "<plover name=\"" + static_cast<KSString*>(key)->UTF8String() + "\">x</plover>";
    });
    html += "</p>";
    try {
        KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(html).get());
        auto parser = KSMake<PVDeclarationParser>();
        parser->elementWithDeclarationsTemplate(declarations.get(), root.get());
    } catch (const KSException&) {
    }
    return 0;
}
