/*
 * Registers every class of the HTML element library with the class registry, so each can later be
 * found by name. The constant table lists each class's staticClass accessor. The one exported
 * function registers the lower element layer first, then hands the whole table to
 * KSRegisterClasses in a single call.
 */
#include "PVF/HTMLElement/PVHTMLElementClasses.h"

#include "PVF/Element/PVElementClasses.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLForm.h"
#include "PVF/HTMLElement/PVHTMLParser.h"
#include "PVF/HTMLElement/PVHTMLStream.h"
#include "PVF/HTMLElement/PVHTMLString.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLToken.h"
#include "PVF/HTMLElement/PVHTMLURLElements.h"
#include "PVF/HTMLElement/PVURL.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVURL::staticClass,
    &PVURN::staticClass,
    &PVHTMLElement::staticClass,
    &PVHTMLString::staticClass,
    &PVHTMLRawString::staticClass,
    &PVHTMLAttributedElement::staticClass,
    &PVHTMLAttributedContainer::staticClass,
    &PVHTMLGenericElement::staticClass,
    &PVHTMLGenericContainer::staticClass,
    &PVHTMLGroup::staticClass,
    &PVHTMLStringAttributedElement::staticClass,
    &PVHTMLComment::staticClass,
    &PVHTMLDoctype::staticClass,
    &PVHTMLUnknownElement::staticClass,
    &PVHTMLUnknownContainer::staticClass,
    &PVHTMLAnchor::staticClass,
    &PVHTMLApplet::staticClass,
    &PVHTMLArea::staticClass,
    &PVHTMLBody::staticClass,
    &PVHTMLFigure::staticClass,
    &PVHTMLForm::staticClass,
    &PVHTMLHeading1::staticClass,
    &PVHTMLHeading2::staticClass,
    &PVHTMLHeading3::staticClass,
    &PVHTMLHeading4::staticClass,
    &PVHTMLHeading5::staticClass,
    &PVHTMLHeading6::staticClass,
    &PVHTMLListItem::staticClass,
    &PVHTMLNote::staticClass,
    &PVHTMLScript::staticClass,
    &PVHTMLSelect::staticClass,
    &PVHTMLUnorderedList::staticClass,
    &PVHTMLBackgroundSound::staticClass,
    &PVHTMLBase::staticClass,
    &PVHTMLEmbed::staticClass,
    &PVHTMLFrame::staticClass,
    &PVHTMLHorizontalRuler::staticClass,
    &PVHTMLImage::staticClass,
    &PVHTMLInput::staticClass,
    &PVHTMLIsIndex::staticClass,
    &PVHTMLLink::staticClass,
    &PVHTMLOverlay::staticClass,
    &PVHTMLParser::staticClass,
    &PVHTMLStream::staticClass,
    &PVHTMLToken::staticClass,
};
}  // namespace

void PVRegisterHTMLElementClasses() {
    // Runs first so that the classes of the element layer, which this library's classes build on,
    // are registered before the table below.
    PVRegisterElementClasses();
    // The entries are the classes' staticClass accessors rather than class objects, which lets the
    // table be a compile-time constant.
    KSRegisterClasses(kClasses);
}
