/*
 * Replaces the declared places of an element tree without recursion. substitute keeps a stack of
 * Frames, one for each HTML element that has content elements. Each loop step either takes the top
 * frame's next child or, once all its children are done, pops the frame. It then rebuilds that
 * frame's element from the collected replacements when any of them differs, and applies the
 * frame's declaration through checkedElement. The finished element joins its parent frame's list,
 * and the last frame popped is the result. walkTemplateElements is a separate pre-order walk used
 * to build error messages.
 */
#include "PVF/Declaration/PVDeclarationParser.h"

#include <vector>

#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/Element/PVApplicationServices.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVDeclarationParser)

namespace {

// Prefers the application's factory when one is set. Both factories get the declaration's type as
// the element name, its associations, and the already substituted template element.
KSRef<PVElement> makeElement(PVApplicationServices* application, PVDeclaration* declaration,
                             PVElement* templateElement) {
    if (application)
        return application->elementWithNameAssociationsTemplate(declaration->type().get(),
                                                                declaration->associations().get(), templateElement);
    return PVDynamicElement::elementWithNameAssociationsTemplate(declaration->type().get(),
                                                                 declaration->associations().get(), templateElement);
}

// The comparison is made on the lowercased tag, so "META" and "Meta" match too. An element with no
// name is never a meta tag.
bool isMetaTag(PVHTMLElement* element) {
    KSRef<KSString> tag = element->elementName();
    return tag && tag->lowercaseString()->isEqualTo(u"meta");
}

// Only logs and never raises. Dictionary values that are not PVDeclarations are left out. Each
// entry's stringRepresentation already ends in "\n", so the extra newline leaves a blank line
// between entries.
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
    // Index of the next child to visit in `children`.
    size_t next = 0;
    // One entry for each child visited so far, in the same order: the child itself, or the element
    // that replaces it.
    KSRef<KSMutableArray> replaced;
    // Set when some entry of `replaced` is a different object from its child. finish rebuilds the
    // element only then, so an untouched subtree keeps its original object.
    bool changed = false;
    KSRef<PVDeclaration> declaration;
};

// "the dynamic element 'V'" or "the dynamic elements 'A', 'B'": the outermost declared places
// below an element, in template order.
KSRef<KSString> declaredPlacesBelow(const KSArray* children, const KSDictionary* declarations) {
    // Answering false at a declared name stops the walk from descending, so only the outermost
    // places are listed. For a div named A that holds a span named B, with both declared, only 'A'
    // appears. Undeclared or unnamed elements are walked through.
    std::vector<KSRef<KSObject>> names;
    PVDeclarationParser::walkTemplateElements(children, [&](PVHTMLElement*, KSObject* name) {
        if (!name || !declarations->objectForKey(name)) return true;
        names.push_back(KSRetain(name));
        return false;
    });
    auto text = KSMutableString::string();
    text->append(names.size() == 1 ? u"the dynamic element " : u"the dynamic elements ");
    // Two names A and B give "the dynamic elements 'A', 'B'"; one name V gives "the dynamic
    // element 'V'".
    for (size_t i = 0; i < names.size(); ++i) text->appendFormat(i ? ", '%@'" : "'%@'", names[i]);
    return text;
}

// Where an element stands: "inside body > div" (the tags around it from the template's top), or
// "at the top of the template". The group that holds the whole template has no tag of its own in
// the file and is left out.
KSRef<KSString> placeOf(const std::vector<Frame>& enclosing) {
    auto path = KSMutableString::string();
    for (const Frame& f : enclosing) {
        KSRef<KSString> name = f.element->elementName();
        KSRef<KSDictionary> attributes = f.element->attributeDictionary();
        // A PVHTMLGroup without a "name" attribute counts as the whole-template group and is
        // skipped. A named group is listed by its tag.
        bool wholeTemplate = ks_cast<PVHTMLGroup>(f.element.get()) && !(attributes && attributes->objectForKey("name"));
        if (!name || wholeTemplate) continue;
        path->append(path->length() ? u" > " : u"inside ");
        path->appendString(name.get());
    }
    // Frames for [template group, body, div] give "inside body > div"; a lone template group gives
    // the fallback text.
    if (!path->length()) path->append(u"at the top of the template");
    return path;
}

}  // namespace

// Depth-first and pre-order, using an explicit stack of (list, index) pairs. Entries that are not
// HTML elements are neither visited nor descended into. An element without content elements is
// visited but pushes nothing.
void PVDeclarationParser::walkTemplateElements(const KSArray* elements,
                                               const std::function<bool(PVHTMLElement*, KSObject*)>& visit) {
    std::vector<std::pair<KSRef<KSArray>, size_t>> walk;
    if (elements) walk.emplace_back(KSRef<KSArray>::retain(const_cast<KSArray*>(elements)), 0);
    while (!walk.empty()) {
        auto& [list, next] = walk.back();
        // This list is exhausted: popping resumes the enclosing list at its saved index.
        if (next >= list->count()) {
            walk.pop_back();
            continue;
        }
        // The index is advanced before the visit, because pushing a child list afterwards can
        // invalidate the `next` reference.
        auto* html = ks_cast<PVHTMLElement>(list->objectAtIndex(next++));
        if (!html) continue;
        KSRef<KSDictionary> attributes = html->attributeDictionary();
        if (!visit(html, attributes ? attributes->objectForKey("name") : nullptr)) continue;
        if (KSRef<KSArray> children = html->contentElements())
            walk.emplace_back(children, 0);  // `list` and `next` may dangle from here
    }
}

// The host's application is the default; setApplication can replace it, or clear it so that only
// dynamic elements are made.
PVDeclarationParser::PVDeclarationParser() : application_(PVRuntime::host().applicationServices()) {}

PVDeclarationParser::PVDeclarationParser(const KSString* text)
    : PVPropertyListParser(text), application_(PVRuntime::host().applicationServices()) {}

KSRef<PVElement> PVDeclarationParser::elementWithStringTemplateApplication(const KSString* declarationsText,
                                                                         PVElement* root,
                                                                         PVApplicationServices* application) {
    if (!declarationsText) return nullptr;
    // A new parser for each call, so no parse state or application is shared between calls.
    auto parser = KSMake<PVDeclarationParser>();
    parser->setApplication(application);
    // A malformed declarations text raises KSParseErrorException here, before any substitution
    // starts.
    KSRef<KSDictionary> declarations = parser->declarationsFromString(declarationsText);
    return parser->elementWithDeclarationsTemplate(declarations.get(), root);
}

KSRef<PVElement> PVDeclarationParser::elementWithStringTemplate(const KSString* declarationsText, PVElement* root) {
    return elementWithStringTemplateApplication(declarationsText, root, PVRuntime::host().applicationServices());
}

// Every declared place goes through here, so substitute never puts a null element into a tree. A
// null factory result becomes KSGenericException quoting the declaration.
KSRef<PVElement> PVDeclarationParser::checkedElement(PVDeclaration* declaration, PVElement* templateElement) const {
    KSRef<PVElement> made = makeElement(application_, declaration, templateElement);
    if (!made)
        KSException::raise(KSGenericException, "Error: Cannot create dynamic element from declaration:\n\t%@",
                           declaration->stringRepresentation());
    return made;
}

KSRef<PVElement> PVDeclarationParser::elementWithDeclarationsTemplate(const KSDictionary* declarations,
                                                                      PVElement* element) {
    // With no declarations, the element itself is returned, retained and unchanged.
    if (!declarations) return KSRef<PVElement>::retain(element);
    return substitute(declarations, element, nullptr);
}

KSRef<PVElement> PVDeclarationParser::elementWithDeclarationDeclarationsTemplate(PVDeclaration* declaration,
                                                                                 const KSDictionary* declarations,
                                                                                 PVElement* element) {
    // The given declaration is applied to the element last, after its descendants are substituted,
    // so the new element gets the substituted tree as its template.
    return substitute(declarations, element, declaration);
}

// Post-order walk: a child is finished (its own places replaced, then its declaration applied)
// before the parent's child list is rebuilt.
KSRef<PVElement> PVDeclarationParser::substitute(const KSDictionary* declarations, PVElement* element,
                                                 PVDeclaration* declaration) {
    // `enclosing`: the frames of the elements around f, for the message when f's element
    // cannot take the new children.
    auto finish = [&](Frame& f, const std::vector<Frame>& enclosing) -> KSRef<PVElement> {
        // Starts from the original element. The tree is rebuilt only when a child changed, and the
        // frame's own declaration is applied last, to the rebuilt element. A failure while
        // rebuilding is raised again as PVHTMLTemplateException naming the tag, where it stands
        // and the places below it, with the original reason appended.
        KSRef<PVElement> result = f.element;
        if (f.changed) {
            try {
                result = f.element->elementByReplacingContentElements(f.replaced.get());
            } catch (const KSException& e) {
                KSException::raise(PVHTMLTemplateException,
                                   "The <%@> tag %@ cannot hold %@ placed in it: "
                                   "move the dynamic element out of the tag, or the tag into the dynamic element.\n(%@)",
                                   f.element->elementName(), placeOf(enclosing),
                                   declaredPlacesBelow(f.children.get(), declarations), e.reason());
            }
        }
        if (f.declaration) result = checkedElement(f.declaration.get(), result.get());
        return result;
    };
    // Pushes a frame only for an HTML element that has content elements, and answers whether it
    // did. A leaf or a non-HTML element answers false, and the caller finishes it at once.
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
    // No declarations, or a root that cannot hold children: only the root's own declaration, if
    // any, is applied.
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
                // Only named HTML children are looked up. A name whose value is not a
                // PVDeclaration counts as undeclared.
                if (KSObject* name = attributes ? attributes->objectForKey("name") : nullptr) {
                    childDeclaration = ks_cast<PVDeclaration>(declarations->objectForKey(name));
                    if (!childDeclaration) {
                        // A meta tag's name is the page's metadata ("viewport", "description"),
                        // not a place left undeclared.
                        if (!isMetaTag(html)) warnUndeclared(name, declarations);
                        // The undeclared element is kept as it is and its subtree is not walked,
                        // so named places inside it stay unsubstituted.
                        top.replaced->addObject(KSRef<KSObject>::retain(child));
                        continue;
                    }
                }
            }
            // On success the child's frame is now on top. Its finished element joins this frame
            // when that frame is popped below.
            if (open(child, childDeclaration, stack)) continue;  // `top` may dangle from here
            // A leaf child: its declaration, if any, applies directly with the child as its
            // template.
            KSRef<PVElement> done = childDeclaration ? checkedElement(childDeclaration, child) : KSRef<PVElement>::retain(child);
            Frame& parent = stack.back();
            // The identity test decides whether the parent must be rebuilt.
            if (done.get() != child) parent.changed = true;
            parent.replaced->addObject(done);
            continue;
        }
        // The frame is moved out before the pop, so `stack` then holds exactly the enclosing
        // frames that finish names in its message.
        Frame f = std::move(stack.back());
        stack.pop_back();
        KSRef<PVElement> done = finish(f, stack);
        // The root's frame is always the last one popped; its finished element is the answer.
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

// An HTML element gives its tree text indented from depth 0, any other element its description,
// and null gives "(null)".
KSRef<KSString> PVDeclarationParser::descriptionForElement(PVElement* element) const {
    if (!element) return KSStr("(null)");
    if (auto* html = ks_cast<PVHTMLElement>(element)) return html->descriptionWithIndent(0);
    return element->description();
}

// The class operation uses the host's application. The instance methods use whatever application
// this parser was given.
void PVDeclarationParser::registerClass(KSClassBuilder<PVDeclarationParser>& c) {
    using P = PVDeclarationParser;
    c.classMethod("elementWithString:template:", &P::elementWithStringTemplate);
    c.method("elementWithDeclarations:template:", &P::elementWithDeclarationsTemplate);
    c.method("elementWithDeclaration:declarations:template:", &P::elementWithDeclarationDeclarationsTemplate);
    c.method("descriptionForElement:", &P::descriptionForElement);
}
