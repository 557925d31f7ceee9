// Arbitrary template text through the tokenizer, the parser, the three request passes and
// generation. The first byte picks how the rest becomes text (Latin-1 bytes or UTF-16 pairs, so
// characters beyond Latin-1 reach the tokenizer too) and the content type of the response.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLParser.h"
#include "PVF/HTMLElement/PVHTMLStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    KSRef<KSString> text;
    if (mode & 1) {
        std::u16string chars;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            chars.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        text = KSMake<KSString>(std::move(chars));
    } else {
        text = KSString::stringWith8Bit(bytes);
    }

    try {
        // The token stream alone, with a container question part-way.
        auto stream = PVHTMLStream::htmlStreamWithString(text.get());
        size_t count = 0;
        while (KSRef<PVHTMLToken> token = (count % 3 == 1 ? stream->peek() : stream->next())) {
            if (count % 3 == 1) stream->next();
            if (++count == 5 && token->tag()) stream->isContainer(token->tag().get());
            (void)token->description();
        }

        PVHTMLParser helper;
        (void)helper.unescapeString(text.get());
        (void)PVHTMLAttributedElement::stringForAttributeDictionary(
            PVHTMLAttributedElement::attributeDictionaryForString(text.get()).get());

        KSRef<PVHTMLElement> root = PVHTMLParser::elementWithHTMLString(text.get());
        auto context = PVContext::context();
        context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
        context->setApplicationName(KSStr("Fuzz").get());
        context->setPageName(KSStr("Main").get());
        if (mode & 2) context->setComponentBaseURL(KSStr("http://h/docs/Fuzz").get());
        root->prepareForRequestInContext(nullptr, context.get());
        (void)root->invokeActionForRequestInContext(nullptr, context.get());
        auto response = PVResponse::response();
        response->setHeaderForKey(KSStr(mode & 4 ? "text/plain" : "text/html").get(), "content-type");
        if (mode & 8) response->setEncoding(KSUTF8StringEncoding);
        root->generateResponseInContext(response.get(), context.get());
        if (!context->elementID()->isEqualTo(u"Main")) __builtin_trap();
    } catch (const KSException&) {
        // Element initialisers may refuse input; that is a clean answer, not a fault.
    }
    return 0;
}
