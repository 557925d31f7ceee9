/*
 * Registers the script library's classes with the object model in one call. The component layer's
 * classes are registered first, through PVRegisterComponentClasses, and then every entry of
 * kClasses: node types, actions, interpreter, parser and scripted controller. The list is built at
 * compile time from each class's staticClass accessor, so a new class in the library needs its
 * accessor added here.
 */
#include "PVF/Plume/PVPlumeClasses.h"

#include "PVF/Component/PVComponentClasses.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVNativeExpression.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeNode.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "PVF/Plume/PVStatement.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVPlumeNode::staticClass,
    &PVStatement::staticClass,
    &PVAlternative::staticClass,
    &PVAssignment::staticClass,
    &PVBreak::staticClass,
    &PVContinue::staticClass,
    &PVForLoop::staticClass,
    &PVReturn::staticClass,
    &PVScopedDeclaration::staticClass,
    &PVWhileLoop::staticClass,
    &PVExpression::staticClass,
    &PVActionCall::staticClass,
    &PVClassRef::staticClass,
    &PVLogicalCondition::staticClass,
    &PVAtomicCondition::staticClass,
    &PVCompoundCondition::staticClass,
    &PVNil::staticClass,
    &PVOperation::staticClass,
    &PVLogicalOperation::staticClass,
    &PVNumericalOperation::staticClass,
    &PVPropertyListExpression::staticClass,
    &PVVariableRef::staticClass,
    &PVNativeExpression::staticClass,
    &PVPlumeAction::staticClass,
    &PVMethod::staticClass,
    &PVProcedure::staticClass,
    &PVPlumeInterpreter::staticClass,
    &PVPlumeComponentController::staticClass,
    &PVPlumeParser::staticClass,
};
}  // namespace

void PVRegisterPlumeClasses() {
    // Runs first so that the component classes, including the one the scripted controller derives
    // from, are registered before this library's classes.
    PVRegisterComponentClasses();
    KSRegisterClasses(kClasses);
}
