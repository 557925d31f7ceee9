#include "PVF/Declaration/PVDeclarationParser.h"

#include <vector>

#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/Element/PVApplicationServices.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVDeclarationParser)

namespace {

KSRef<PVElement> makeElement(PVApplicationServices* application, PVDeclaration* declaration,
                             PVElement* templateElement) {
    if (application)
        return application->elementWithNameAssociationsTemplate(declaration->type().get(),
                                                                declaration->associations().get(), templateElement);
    return PVDynamicElement::elementWithNameAssociationsTemplate(declaration->type().get(),
                                                                 declaration->associations().get(), templateElement);
}

void warnUndeclared(KSObject* name, const KSDictionary* declarations) {
    auto all = KSMutableString::string();
    declarations->forEach([&](KSObject*, KSObject* value) {
        if (auto* d = ks_cast<PVDeclaration>(value)) {
            all->appendString(d->stringRepresentation().get());
            all->append(u'\n');
        }
    });
    KSLog("Warning: Cannot associate HTML element with name: %@ with any declarations in dictionary:\n%@", name,
          all);
}

// One element being walked: its children, the replacements made so far, and the declaration
// to apply to it once its children are done (none for an undeclared element).
struct Frame {
    KSRef<PVHTMLElement> element;
    KSRef<KSArray> children;
    size_t next = 0;
    KSRef<KSMutableArray> replaced;
    bool changed = false;
    KSRef<PVDeclaration> declaration;
};

}  // namespace

PVDeclarationParser::PVDeclarationParser() : application_(PVRuntime::host().applicationServices()) {}

PVDeclarationParser::PVDeclarationParser(const KSString* text)
    : PVPropertyListParser(text), application_(PVRuntime::host().applicationServices()) {}

KSRef<PVElement> PVDeclarationParser::elementWithStringTemplateApplication(const KSString* declarationsText,
                                                                         PVElement* root,
                                                                         PVApplicationServices* application) {
    if (!declarationsText) return nullptr;
    auto parser = KSMake<PVDeclarationParser>();
    parser->setApplication(application);
    KSRef<KSDictionary> declarations = parser->declarationsFromString(declarationsText);
    return parser->elementWithDeclarationsTemplate(declarations.get(), root);
}

KSRef<PVElement> PVDeclarationParser::elementWithStringTemplate(const KSString* declarationsText, PVElement* root) {
    return elementWithStringTemplateApplication(declarationsText, root, PVRuntime::host().applicationServices());
}

KSRef<PVElement> PVDeclarationParser::checkedElement(PVDeclaration* declaration, PVElement* templateElement) const {
    KSRef<PVElement> made = makeElement(application_, declaration, templateElement);
    if (!made)
        KSException::raise(KSGenericException, "Error: Cannot create dynamic element from declaration:\n\t%@",
                           declaration->stringRepresentation());
    return made;
}

KSRef<PVElement> PVDeclarationParser::elementWithDeclarationsTemplate(const KSDictionary* declarations,
                                                                      PVElement* element) {
    if (!declarations) return KSRef<PVElement>::retain(element);
    return substitute(declarations, element, nullptr);
}

KSRef<PVElement> PVDeclarationParser::elementWithDeclarationDeclarationsTemplate(PVDeclaration* declaration,
                                                                                 const KSDictionary* declarations,
                                                                                 PVElement* element) {
    return substitute(declarations, element, declaration);
}

// Post-order walk: a child is finished (its own places replaced, then its declaration applied)
// before the parent's child list is rebuilt.
KSRef<PVElement> PVDeclarationParser::substitute(const KSDictionary* declarations, PVElement* element,
                                                 PVDeclaration* declaration) {
    auto finish = [&](Frame& f) -> KSRef<PVElement> {
        KSRef<PVElement> result = f.element;
        if (f.changed) result = f.element->elementByReplacingContentElements(f.replaced.get());
        if (f.declaration) result = checkedElement(f.declaration.get(), result.get());
        return result;
    };
    auto open = [&](PVElement* e, PVDeclaration* d, std::vector<Frame>& stack) -> bool {
        auto* html = ks_cast<PVHTMLElement>(e);
        KSRef<KSArray> children = html ? html->contentElements() : nullptr;
        if (!children) return false;
        Frame f;
        f.element = KSRetain(html);
        f.children = children;
        f.replaced = KSMutableArray::array();
        f.declaration = KSRetain(d);
        stack.push_back(std::move(f));
        return true;
    };

    std::vector<Frame> stack;
    if (!declarations || !open(element, declaration, stack)) {
        if (declaration) return checkedElement(declaration, element);
        return KSRef<PVElement>::retain(element);
    }
    KSRef<PVElement> result;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.children->count()) {
            auto* child = static_cast<PVElement*>(top.children->objectAtIndex(top.next++));
            PVDeclaration* childDeclaration = nullptr;
            if (auto* html = ks_cast<PVHTMLElement>(child)) {
                KSRef<KSDictionary> attributes = html->attributeDictionary();
                if (KSObject* name = attributes ? attributes->objectForKey("name") : nullptr) {
                    childDeclaration = ks_cast<PVDeclaration>(declarations->objectForKey(name));
                    if (!childDeclaration) {
                        warnUndeclared(name, declarations);
                        top.replaced->addObject(KSRef<KSObject>::retain(child));
                        continue;
                    }
                }
            }
            if (open(child, childDeclaration, stack)) continue;  // `top` may dangle from here
            KSRef<PVElement> done = childDeclaration ? checkedElement(childDeclaration, child) : KSRef<PVElement>::retain(child);
            Frame& parent = stack.back();
            if (done.get() != child) parent.changed = true;
            parent.replaced->addObject(done);
            continue;
        }
        Frame f = std::move(stack.back());
        stack.pop_back();
        KSRef<PVElement> done = finish(f);
        if (stack.empty()) {
            result = done;
            break;
        }
        Frame& parent = stack.back();
        if (done.get() != f.element.get()) parent.changed = true;
        parent.replaced->addObject(done);
    }
    return result;
}

KSRef<KSString> PVDeclarationParser::descriptionForElement(PVElement* element) const {
    if (!element) return KSStr("(null)");
    if (auto* html = ks_cast<PVHTMLElement>(element)) return html->descriptionWithIndent(0);
    return element->description();
}

void PVDeclarationParser::registerClass(KSClassBuilder<PVDeclarationParser>& c) {
    using P = PVDeclarationParser;
    c.classMethod("elementWithString:template:", &P::elementWithStringTemplate);
    c.method("elementWithDeclarations:template:", &P::elementWithDeclarationsTemplate);
    c.method("elementWithDeclaration:declarations:template:", &P::elementWithDeclarationDeclarationsTemplate);
    c.method("descriptionForElement:", &P::descriptionForElement);
}
