/*
 * Defines the URL-completing element classes with one macro. Each class gets a fixed lower-case
 * tag name and a fixed list of attribute names, which it hands to its base class through
 * _urlAttributes. The input element also fills in a default type when it builds its attribute
 * dictionary.
 */
#include "PVF/HTMLElement/PVHTMLURLElements.h"

// The tag string is created once per class and never freed. The attribute list is a static
// constexpr array, so the returned span stays valid.
#define PV_HTML_URL_ELEMENT_DEFINE(Self, tag, ...)                                                \
    KS_DEFINE_CLASS(Self)                                                                         \
    KSRef<KSString> Self::elementName() const {                                                   \
        static const KSRef<KSString>* name = new KSRef<KSString>(KSStr(tag));                     \
        return *name;                                                                             \
    }                                                                                             \
    std::span<const std::string_view> Self::_urlAttributes() const {                              \
        static constexpr std::string_view attributes[] = {__VA_ARGS__};                           \
        return attributes;                                                                        \
    }

// Arguments after the tag become the attribute list; "img" lists three and most list one.
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLAnchor, "a", "href")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLApplet, "applet", "codebase")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLArea, "area", "href")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLBody, "body", "background")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLFigure, "fig", "src", "imagemap")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading1, "h1", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading2, "h2", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading3, "h3", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading4, "h4", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading5, "h5", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHeading6, "h6", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLListItem, "li", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLNote, "note", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLScript, "script", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLSelect, "select", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLUnorderedList, "ul", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLBackgroundSound, "bgsound", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLBase, "base", "href")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLEmbed, "embed", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLFrame, "frame", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLHorizontalRuler, "hr", "src")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLImage, "img", "src", "dynsrc", "usemap")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLIsIndex, "isindex", "href")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLLink, "link", "href")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLOverlay, "overlay", "src", "imagemap")
PV_HTML_URL_ELEMENT_DEFINE(PVHTMLInput, "input", "src")

#undef PV_HTML_URL_ELEMENT_DEFINE

KSRef<KSDictionary> PVHTMLInput::attributeDictionaryWithResponseInContext(PVResponse*, PVContext* context) const {
    // Uses the URL-completed copy when one is returned and otherwise falls back to
    // _mutableAttributes(), so both paths reach the type default below.
    KSRef<KSMutableDictionary> copy = _copyWithCompletedURLs(context, false);
    if (!copy) copy = _mutableAttributes();
    // Only a missing type is filled in, so an input written without one goes out as type "text".
    // An existing value is kept whatever it is.
    if (!copy->objectForKey("type")) copy->setObjectForKey(KSStr("text"), "type");
    return copy;
}
