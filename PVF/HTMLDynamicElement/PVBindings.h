#pragma once
// What every dynamic element does with its bindings: take its own out of the declared ones,
// and evaluate or assign them against the context's current component controller (and, for
// "PVApp", the context's application).

#include <initializer_list>
#include <string_view>

#include "foundation/Foundation.h"

class PVAssociation;
class PVContext;

// The association declared under `name`, or none.
PVAssociation* PVBindingNamed(const KSDictionary* associations, std::string_view name);
// A copy of the declared bindings without `names`: what passes through to the tag.
KSRef<KSMutableDictionary> PVBindingsWithout(const KSDictionary* associations,
                                             std::initializer_list<std::string_view> names);

// Evaluates a binding with the context's current component controller; none for no binding.
KSRef<KSObject> PVEvaluate(const PVAssociation* association, PVContext* context);
// Assigns through a binding (when there is one) with the context's component controller.
void PVAssign(const PVAssociation* association, KSObject* value, PVContext* context);
// A presence test: bound, and yields anything.
bool PVIsTrue(const PVAssociation* association, PVContext* context);
// The description of what a binding yields, or none.
KSRef<KSString> PVEvaluateText(const PVAssociation* association, PVContext* context);
