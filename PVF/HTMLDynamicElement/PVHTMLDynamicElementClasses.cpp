/*
 * Lists this library's dynamic element classes and registers them all in one call, after the lower
 * layer's classes.
 */
#include "PVF/HTMLDynamicElement/PVHTMLDynamicElementClasses.h"

#include "PVF/DynamicElement/PVDynamicElementClasses.h"
#include "PVF/HTMLDynamicElement/PVActiveImage.h"
#include "PVF/HTMLDynamicElement/PVApplet.h"
#include "PVF/HTMLDynamicElement/PVCheckBox.h"
#include "PVF/HTMLDynamicElement/PVConditional.h"
#include "PVF/HTMLDynamicElement/PVFileUpload.h"
#include "PVF/HTMLDynamicElement/PVForm.h"
#include "PVF/HTMLDynamicElement/PVGenericContainer.h"
#include "PVF/HTMLDynamicElement/PVHTMLURLValuedElement.h"
#include "PVF/HTMLDynamicElement/PVHyperlink.h"
#include "PVF/HTMLDynamicElement/PVImagemapRegion.h"
#include "PVF/HTMLDynamicElement/PVInput.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "PVF/HTMLDynamicElement/PVPopUpButton.h"
#include "PVF/HTMLDynamicElement/PVRecursiveList.h"
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"
#include "PVF/HTMLDynamicElement/PVRepetition.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"
#include "PVF/HTMLDynamicElement/PVString.h"

namespace {
// Every class of this library: a class missing here is unknown by name, and no declaration can
// name it.
constexpr KSClassAccessor kClasses[] = {
    &PVHTMLURLValuedElement::staticClass,
    &PVImage::staticClass,
    &PVFrame::staticClass,
    &PVEmbeddedObject::staticClass,
    &PVBackgroundSound::staticClass,
    &PVBody::staticClass,
    &PVHyperlink::staticClass,
    &PVApplet::staticClass,
    &PVParam::staticClass,
    &PVConditional::staticClass,
    &PVRepetition::staticClass,
    &PVRecursiveList::staticClass,
    &PVString::staticClass,
    &PVStateStorage::staticClass,
    &PVGenericContainer::staticClass,
    &PVGenericElement::staticClass,
    &PVNoContentElement::staticClass,
    &PVRedirectionElement::staticClass,
    &PVForm::staticClass,
    &PVInput::staticClass,
    &PVTextField::staticClass,
    &PVPasswordField::staticClass,
    &PVHiddenField::staticClass,
    &PVText::staticClass,
    &PVSubmitButton::staticClass,
    &PVResetButton::staticClass,
    &PVCheckBox::staticClass,
    &PVRadioButton::staticClass,
    &PVPopUpButton::staticClass,
    &PVBrowser::staticClass,
    &PVCheckBoxList::staticClass,
    &PVFileUpload::staticClass,
    &PVActiveImage::staticClass,
    &PVGeometricRegion::staticClass,
    &PVRectangularRegion::staticClass,
    &PVCircularRegion::staticClass,
    &PVImagemapRegion::staticClass,
};
}  // namespace

void PVRegisterHTMLDynamicElementClasses() {
    // The lower layer's classes are registered first; PVHTMLDynamicElement, the base of most
    // classes here, is not in this table.
    PVRegisterDynamicElementClasses();
    // The whole table of 37 accessors goes to KSRegisterClasses at once. Bases such as
    // PVHTMLURLValuedElement and PVInput are listed alongside the classes derived from them,
    // PVImage and PVFileUpload among them.
    KSRegisterClasses(kClasses);
}
