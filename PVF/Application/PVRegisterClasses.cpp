/*
 * Fills the process-wide class table: KSRegisterFoundationClasses registers the foundation's
 * classes, then each framework class is registered by calling its staticClass(). The class object
 * each call returns is thrown away, because only the call matters. One line,
 * _PVHTMLRegisterElementClasses, is a helper call rather than a class. A class is registered here
 * only if it has a line, so a class added to the framework needs a line of its own.
 */
#include "PVF/Application/PVRegisterClasses.h"

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVObjectStore.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVPlumeApplication.h"
#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Application/PVStateRecord.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Data/PVDatabase.h"
#include "PVF/Component/PVComponentHelper.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVElement.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLDynamicElement/PVActiveImage.h"
#include "PVF/HTMLDynamicElement/PVApplet.h"
#include "PVF/HTMLDynamicElement/PVCheckBox.h"
#include "PVF/HTMLDynamicElement/PVConditional.h"
#include "PVF/HTMLDynamicElement/PVForm.h"
#include "PVF/HTMLDynamicElement/PVGenericContainer.h"
#include "PVF/HTMLDynamicElement/PVHTMLURLValuedElement.h"
#include "PVF/HTMLDynamicElement/PVHyperlink.h"
#include "PVF/HTMLDynamicElement/PVInput.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "PVF/HTMLDynamicElement/PVPopUpButton.h"
#include "PVF/HTMLDynamicElement/PVRecursiveList.h"
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"
#include "PVF/HTMLDynamicElement/PVRepetition.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"
#include "PVF/HTMLDynamicElement/PVString.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVURL.h"
#include "PVF/Parsing/PVParser.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVNativeExpression.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "PVF/Plume/PVStatement.h"
#include "foundation/Foundation.h"

// Touching staticClass() defines and registers a class. Keep one line per class, grouped by
// directory.
void PVRegisterClasses() {
    // Foundation classes go in before any framework class, and those framework classes derive from
    // foundation types such as KSObject.
    KSRegisterFoundationClasses();
    PVElement::staticClass();
    PVRequest::staticClass();
    PVResponse::staticClass();
    PVContext::staticClass();
    // Some classes here have no header of their own name: PVURN comes through PVURL.h, and others
    // through the grouped headers. Each line needs only that one of the includes above declare its
    // class.
    PVURL::staticClass();
    PVURN::staticClass();
    PVParser::staticClass();
    // A helper call among the staticClass() lines; the classes it registers have no lines of their
    // own in this list.
    _PVHTMLRegisterElementClasses();
    // Six binding classes: a get and a set form, each also in an ivar and a selector variant.
    _PVGetBinding::staticClass();
    _PVIvarGetBinding::staticClass();
    _PVSelectorGetBinding::staticClass();
    _PVSetBinding::staticClass();
    _PVIvarSetBinding::staticClass();
    _PVSelectorSetBinding::staticClass();
    // The association classes: the general one, then the constant-value and key-value kinds.
    PVAssociation::staticClass();
    PVConstantValueAssociation::staticClass();
    PVKeyValueAssociation::staticClass();
    PVDynamicElement::staticClass();
    PVConcreteDynamicElement::staticClass();
    PVHTMLDynamicElement::staticClass();
    PVHTMLURLValuedElement::staticClass();
    // The URL-valued HTML elements, followed by the remaining dynamic HTML elements, form inputs
    // and image-map regions.
    PVImage::staticClass();
    PVFrame::staticClass();
    PVEmbeddedObject::staticClass();
    PVBackgroundSound::staticClass();
    PVBody::staticClass();
    PVHyperlink::staticClass();
    PVApplet::staticClass();
    PVParam::staticClass();
    PVConditional::staticClass();
    PVRepetition::staticClass();
    PVRecursiveList::staticClass();
    PVString::staticClass();
    PVStateStorage::staticClass();
    PVGenericContainer::staticClass();
    PVGenericElement::staticClass();
    PVNoContentElement::staticClass();
    PVRedirectionElement::staticClass();
    PVForm::staticClass();
    PVInput::staticClass();
    PVTextField::staticClass();
    PVPasswordField::staticClass();
    PVHiddenField::staticClass();
    PVText::staticClass();
    PVSubmitButton::staticClass();
    PVResetButton::staticClass();
    PVCheckBox::staticClass();
    PVRadioButton::staticClass();
    PVPopUpButton::staticClass();
    PVBrowser::staticClass();
    PVActiveImage::staticClass();
    PVGeometricRegion::staticClass();
    PVRectangularRegion::staticClass();
    PVCircularRegion::staticClass();
    PVImagemapRegion::staticClass();
    // Declarations and the property-list parser come next.
    PVDeclaration::staticClass();
    PVPropertyListParser::staticClass();
    PVDeclarationParser::staticClass();
    // Application-level classes, ending with the component controller, helper, action and error.
    PVApplication::staticClass();
    PVPlumeApplication::staticClass();
    PVObjectStore::staticClass();
    PVPageStateSeal::staticClass();
    PVStateRecord::staticClass();
    // sharedInstance asks the host runtime for the shared object of this class. The request cycle
    // calls reseed on that object at the start and end of every request.
    PVRandomNumberGenerator::staticClass();
    PVComponentController::staticClass();
    PVComponentHelper::staticClass();
    PVAction::staticClass();
    PVError::staticClass();
    // The Plume statement node classes, with the base node first.
    PVPlumeNode::staticClass();
    PVStatement::staticClass();
    PVAlternative::staticClass();
    PVAssignment::staticClass();
    PVBreak::staticClass();
    PVContinue::staticClass();
    PVForLoop::staticClass();
    PVReturn::staticClass();
    PVScopedDeclaration::staticClass();
    PVWhileLoop::staticClass();
    // The Plume expression and condition classes.
    PVExpression::staticClass();
    PVActionCall::staticClass();
    PVClassRef::staticClass();
    PVLogicalCondition::staticClass();
    PVAtomicCondition::staticClass();
    PVCompoundCondition::staticClass();
    PVNil::staticClass();
    PVOperation::staticClass();
    PVLogicalOperation::staticClass();
    PVNumericalOperation::staticClass();
    PVPropertyListExpression::staticClass();
    PVVariableRef::staticClass();
    // The Plume runtime: native expressions, actions, methods, procedures, interpreter, controller
    // and parser.
    PVNativeExpression::staticClass();
    PVPlumeAction::staticClass();
    PVMethod::staticClass();
    PVProcedure::staticClass();
    PVPlumeInterpreter::staticClass();
    PVPlumeComponentController::staticClass();
    PVPlumeParser::staticClass();
    // The only class from the Data directory, registered last.
    PVDatabase::staticClass();
}
