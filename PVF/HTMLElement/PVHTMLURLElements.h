#pragma once
// The elements whose URL-valued attributes are completed against the component's base URL
// when they are written, so relative links in a template work from the gateway's address.
// Each has a fixed tag name and a fixed list of URL attributes; the form has its own file.

#include <span>
#include <string_view>

#include "PVF/HTMLElement/PVHTMLAttributedElement.h"

#define PV_HTML_URL_ELEMENT(Self, Base)                                               \
    class Self : public Base {                                                        \
        KS_DECLARE_CLASS(Self, Base)                                                  \
        PV_HTML_WALKS_INLINE(Self)                                                    \
    public:                                                                           \
        Self() = default;                                                             \
        KSRef<KSString> elementName() const override;                                 \
                                                                                      \
    protected:                                                                        \
        std::span<const std::string_view> _urlAttributes() const override;            \
    };

PV_HTML_URL_ELEMENT(PVHTMLAnchor, PVHTMLAttributedContainer)           // a: href
PV_HTML_URL_ELEMENT(PVHTMLApplet, PVHTMLAttributedContainer)           // applet: codebase
PV_HTML_URL_ELEMENT(PVHTMLArea, PVHTMLAttributedContainer)             // area: href
PV_HTML_URL_ELEMENT(PVHTMLBody, PVHTMLAttributedContainer)             // body: background
PV_HTML_URL_ELEMENT(PVHTMLFigure, PVHTMLAttributedContainer)           // fig: src, imagemap
PV_HTML_URL_ELEMENT(PVHTMLHeading1, PVHTMLAttributedContainer)         // h1: src
PV_HTML_URL_ELEMENT(PVHTMLHeading2, PVHTMLAttributedContainer)         // h2: src
PV_HTML_URL_ELEMENT(PVHTMLHeading3, PVHTMLAttributedContainer)         // h3: src
PV_HTML_URL_ELEMENT(PVHTMLHeading4, PVHTMLAttributedContainer)         // h4: src
PV_HTML_URL_ELEMENT(PVHTMLHeading5, PVHTMLAttributedContainer)         // h5: src
PV_HTML_URL_ELEMENT(PVHTMLHeading6, PVHTMLAttributedContainer)         // h6: src
PV_HTML_URL_ELEMENT(PVHTMLListItem, PVHTMLAttributedContainer)         // li: src
PV_HTML_URL_ELEMENT(PVHTMLNote, PVHTMLAttributedContainer)             // note: src
PV_HTML_URL_ELEMENT(PVHTMLScript, PVHTMLAttributedContainer)           // script: src
PV_HTML_URL_ELEMENT(PVHTMLSelect, PVHTMLAttributedContainer)           // select: src
PV_HTML_URL_ELEMENT(PVHTMLUnorderedList, PVHTMLAttributedContainer)    // ul: src
PV_HTML_URL_ELEMENT(PVHTMLBackgroundSound, PVHTMLAttributedElement)    // bgsound: src
PV_HTML_URL_ELEMENT(PVHTMLBase, PVHTMLAttributedElement)               // base: href
PV_HTML_URL_ELEMENT(PVHTMLEmbed, PVHTMLAttributedElement)              // embed: src
PV_HTML_URL_ELEMENT(PVHTMLFrame, PVHTMLAttributedElement)              // frame: src
PV_HTML_URL_ELEMENT(PVHTMLHorizontalRuler, PVHTMLAttributedElement)    // hr: src
PV_HTML_URL_ELEMENT(PVHTMLImage, PVHTMLAttributedElement)              // img: src, dynsrc, usemap
PV_HTML_URL_ELEMENT(PVHTMLIsIndex, PVHTMLAttributedElement)            // isindex: href
PV_HTML_URL_ELEMENT(PVHTMLLink, PVHTMLAttributedElement)               // link: href
PV_HTML_URL_ELEMENT(PVHTMLOverlay, PVHTMLAttributedElement)            // overlay: src, imagemap

#undef PV_HTML_URL_ELEMENT

// input: "src" is completed; a missing "type" is written as "text".
class PVHTMLInput : public PVHTMLAttributedElement {
    KS_DECLARE_CLASS(PVHTMLInput, PVHTMLAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLInput)
public:
    PVHTMLInput() = default;
    KSRef<KSString> elementName() const override;
    KSRef<KSDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                PVContext* context) const override;

protected:
    std::span<const std::string_view> _urlAttributes() const override;
    bool _writesStoredAttributesOnly() const override { return false; }
};
