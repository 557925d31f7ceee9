/*
 * Checks an application's components without running it and reports each problem as "file:line:
 * message". A component is a directory NAME.pv holding a script (.pvs), declarations (.pvd) and a
 * template (.html). check() fills a State with the application and shared directories, the names
 * offered as suggestions, and the keys the application's script and class expose. It then works
 * through a list that starts with the application's own components and grows with each shared
 * component a declaration names as its type. checkComponent matches template places against
 * declarations, declaration types against element classes and components, and bindings against the
 * keys that controllers expose, with PVClosestName proposing a near name. Reports are sorted by
 * file and line before adjacent repeats are dropped, and PVRunApplicationCheck sets up locations
 * and settings before checking and prints the result.
 */
#include "PVF/Application/PVApplicationChecker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <strings.h>

#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Application/PVApplication.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/Declaration/PVPropertyListParser.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/Plume/PVPlumeParser.h"

namespace fs = std::filesystem;

// This text is also what check() compares when it drops repeats, so two reports count as one only
// when file, line and message all match.
std::string PVCheckReport::text() const { return file + ":" + std::to_string(line) + ": " + message; }

namespace {

// A string gives its own UTF-8, any other object its description, and null gives an empty string.
std::string utf8(const KSObject* object) {
    if (auto* s = ks_cast<KSString>(const_cast<KSObject*>(object))) return s->UTF8String();
    return object ? object->description()->UTF8String() : std::string();
}

// '.' and '$' count as word characters, so findWordBefore matches neither "title" inside
// "subtitle" nor the "title" of "a.title".
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.'; }

int lineAt(const std::string& text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

// Where `word` stands as a whole word followed (after blanks) by `mark`, from `from` on;
// preferring an occurrence that starts its line when `lineStart` is set.
std::optional<size_t> findWordBefore(const std::string& text, const std::string& word, char mark, size_t from,
                                     bool lineStart) {
    // Holds the first match that does not start its line; it is answered only when no match starts
    // a line.
    std::optional<size_t> any;
    // The search resumes one character past the previous hit, so overlapping occurrences are still
    // tried.
    for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        if (at > 0 && isWordChar(text[at - 1])) continue;
        size_t after = at + word.size();
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
        // Only spaces and tabs may come between the word and the mark: "title =" matches '=', but
        // a line break in between does not.
        if (after >= text.size() || text[after] != mark) continue;
        size_t before = at;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
        // The occurrence starts its line when only blanks stand between it and the previous
        // newline or the start of the text; without lineStart the first qualifying hit wins.
        if (!lineStart || before == 0 || text[before - 1] == '\n') return at;
        if (!any) any = at;
    }
    return any;
}

// A parser's rendered error stack as one line: its messages, oldest context first, and the
// next token; the line it names goes to `line`.
std::string syntaxError(const KSException& e, int* line) {
    // Each line of the reason is sorted: "Line #: N" sets the line (at least 1, a later one wins),
    // "Next token: " gives the token and any other non-empty line is a message. When the reason
    // names no line, `line` keeps the value it came in with.
    std::vector<std::string> messages;
    std::string token;
    std::string reason = e.reason() ? e.reason()->UTF8String() : std::string();
    size_t start = 0;
    while (start < reason.size()) {
        size_t end = reason.find('\n', start);
        if (end == std::string::npos) end = reason.size();
        std::string piece = reason.substr(start, end - start);
        // Stepping past the newline also pushes start beyond the text after the last piece, which
        // ends the loop.
        start = end + 1;
        if (piece.rfind("Line #: ", 0) == 0) {
            *line = std::max(1, std::atoi(piece.c_str() + 8));
        } else if (piece.rfind("Next token: ", 0) == 0) {
            token = piece.substr(12);
        } else if (!piece.empty()) {
            messages.push_back(piece);
        }
    }
    std::string text = "syntax error: ";
    // The stack lists the outermost context first; the innermost message says most.
    for (size_t i = messages.size(); i-- > 0;) text += messages[i] + (i ? "; " : "");
    if (!token.empty()) text += " (next token " + token + ")";
    return text;
}

// Each run of spaces, tabs or line breaks becomes a single space, and blanks at either end are
// dropped: "  a\n\n b \n" gives "a b".
std::string oneLine(std::string text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Answers an empty string when nothing is close enough, so callers can append the result
// unconditionally.
std::string suggestion(const std::string& name, const std::vector<std::string>& candidates) {
    std::string closest = PVClosestName(name, candidates);
    return closest.empty() ? std::string() : " (did you mean '" + closest + "'?)";
}

// What key-value coding can reach on a component's controller, when that can be known.
struct Keys {
    // When false, the keys cannot be listed and callers skip every check against them.
    bool known = false;
    std::set<std::string> readable;
    std::set<std::string> writable;
    // The union of readable and writable keys, sorted, since both come from sets.
    std::vector<std::string> all() const {
        std::set<std::string> both = readable;
        both.insert(writable.begin(), writable.end());
        return {both.begin(), both.end()};
    }
};

// The key a setter writes ("setTitle:" writes "title"), or none for any other name.
std::optional<std::string> setterKey(const std::string& name) {
    // Needs more than four characters, a "set" prefix and a colon only at the end. "setA:" writes
    // "a", "setURL:" writes "uRL", and "setValue:forKey:" writes nothing.
    if (name.size() <= 4 || name.rfind("set", 0) != 0 || name.find(':') != name.size() - 1) return std::nullopt;
    std::string key = name.substr(3, name.size() - 4);
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

// The keys of a script: its variables, its actions, and the keys its setter actions write.
Keys scriptKeys(const PVPlumeComponentController* script) {
    Keys keys;
    // The keys are known even when the script declares no variable or action.
    keys.known = true;
    script->instanceVariables()->forEach([&](KSObject* name, KSObject*) {
        keys.readable.insert(utf8(name));
        keys.writable.insert(utf8(name));
    });
    script->actions()->forEach([&](KSObject* key, KSObject*) {
        std::string name = utf8(key);
        keys.readable.insert(name);
        keys.writable.insert(name);
        // An action can be reached by its own name, and a setter action also counts as writing the
        // key it sets.
        if (std::optional<std::string> key = setterKey(name)) keys.writable.insert(*key);
    });
    return keys;
}

// Adds the accessor methods and instance variables of a class and its superclasses.
void addClassKeys(KSClass* cls, Keys& keys) {
    // The superclass chain is walked to its root: methods without a colon are readable keys and
    // setters add writable ones.
    for (KSClass* c = cls; c; c = c->superclassOf()) {
        for (const auto& m : c->ownMethods()) {
            const std::string& name = m->name();
            if (name.find(':') == std::string::npos) keys.readable.insert(name);
            if (std::optional<std::string> key = setterKey(name)) keys.writable.insert(*key);
        }
    }
    // Instance variables can be both read and written, as cls->instanceVariables() lists them.
    for (const KSIvar* ivar : cls->instanceVariables()) {
        keys.readable.insert(ivar->name());
        keys.writable.insert(ivar->name());
    }
}

// The keys of a native controller class. A class that answers keys its own way (its own
// valueForKey:, or forwarding) has keys nobody can list.
Keys classKeys(KSClass* cls) {
    Keys keys;
    // Only overrides below PVComponentController make the keys unknown, because the walk stops at
    // the base class; addClassKeys then still collects the base's own accessors.
    KSClass* base = PVComponentController::staticClass();
    if (cls->answersWithoutMethods()) return keys;
    for (KSClass* c = cls; c && c != base; c = c->superclassOf())
        for (const auto& m : c->ownMethods())
            if (m->name() == "valueForKey:" || m->name() == "takeValue:forKey:") return keys;
    keys.known = true;
    addClassKeys(cls, keys);
    return keys;
}

bool isDynamicElementType(const std::string& type) {
    // PVHyperLink is accepted by name, whether or not a class of that name is found.
    if (type == "PVHyperLink") return true;
    KSClass* cls = KSClassFromString(type);
    return cls && cls->isSubclassOfClass(PVDynamicElement::staticClass());
}

std::vector<std::string> dynamicElementTypes() {
    // Registered dynamic element classes that can create instances, sorted; they serve as
    // suggestions for an unknown element type.
    std::vector<std::string> names;
    for (KSClass* cls : KSRegisteredClasses())
        if (cls->isSubclassOfClass(PVDynamicElement::staticClass()) && cls->canCreateInstances())
            names.push_back(cls->name());
    std::sort(names.begin(), names.end());
    return names;
}

// With the error_code overload a directory that cannot be opened yields no entries instead of
// throwing. "x.pv" counts as a component but a bare ".pv" does not, and the sorting keeps the
// order of the check stable.
std::vector<std::string> componentsIn(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        std::string file = entry.path().filename().string();
        if (file.size() > 3 && file.ends_with(".pv") && entry.is_directory(error))
            names.push_back(file.substr(0, file.size() - 3));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One named place of a template, in the order the template holds them.
struct Place {
    std::string name;
    KSRef<PVHTMLElement> element;
};

// Every element with a "name" attribute, as the declarations step sees them.
std::vector<Place> placesOf(PVElement* root) {
    // Uses the declaration parser's own walk so that the places found here are the ones the
    // declarations step sees; a root that is not an HTML element gives no children.
    std::vector<Place> places;
    auto* html = ks_cast<PVHTMLElement>(root);
    KSRef<KSArray> children = html ? html->contentElements() : nullptr;
    PVDeclarationParser::walkTemplateElements(children.get(), [&](PVHTMLElement* element, KSObject* name) {
        // A meta tag's name is the name of its metadata ("viewport"), never a place.
        if (name && strcasecmp(utf8(element->elementName().get()).c_str(), "meta") != 0)
            places.push_back({utf8(name), KSRetain(element)});
        return true;
    });
    return places;
}

// The line of the `occurrence`-th (from 0) name="NAME" of a template.
int templateLine(const std::string& html, const std::string& name, int occurrence) {
    // Every character that is not alphanumeric is escaped, so the name matches literally inside
    // the pattern.
    std::string quoted;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) quoted += '\\';
        quoted += c;
    }
    // The name must be followed by a quote, a blank, '/', '>' or the end of the text, so a search
    // for "a" does not stop at name="ab". The \b keeps "username=" from matching, and case is
    // ignored.
    std::regex pattern("\\bname\\s*=\\s*[\"']?" + quoted + "(?=[\"'\\s/>]|$)", std::regex::icase);
    int seen = 0;
    int last = 1;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it) {
        last = lineAt(html, static_cast<size_t>(it->position()));
        // With fewer matches than asked for, the line of the last match is answered, or 1 when
        // there is none.
        if (seen++ == occurrence) return last;
    }
    return last;
}

}  // namespace

// Answers the candidate at the smallest weighted edit distance within the limit; ties go to the
// earlier candidate, an exact match is skipped, and nothing close enough gives an empty string.
std::string PVClosestName(std::string_view name, const std::vector<std::string>& candidates) {
    // Costs in halves: a change of letter case costs 1, any other change (a letter added,
    // dropped, replaced, or two neighbours swapped) 2.
    auto distance = [](std::string_view a, std::string_view b) {
        // Three rows are kept: previous for i-2, which the swap check needs, row for i-1 and next
        // for i.
        std::vector<int> previous(b.size() + 1), row(b.size() + 1), next(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(2 * j);
        for (size_t i = 1; i <= a.size(); ++i) {
            next[0] = static_cast<int>(2 * i);
            for (size_t j = 1; j <= b.size(); ++j) {
                int change = a[i - 1] == b[j - 1] ? 0
                             : std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                       std::tolower(static_cast<unsigned char>(b[j - 1]))
                                 ? 1
                                 : 2;
                // Adding or dropping a letter costs 2 and a replacement costs `change`, so "Title"
                // against "title" costs 1.
                next[j] = std::min({row[j] + 2, next[j - 1] + 2, row[j - 1] + change});
                // Two neighbours swapped ("Haed") are one slip of the fingers.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    next[j] = std::min(next[j], previous[j - 2] + 2);
            }
            // After the swap, row holds the finished row and next holds stale values that the next
            // pass overwrites.
            previous = row;
            std::swap(row, next);
        }
        return row[b.size()];
    };
    // A third of the name's letters may be wrong, and at least one.
    const int limit = 2 * std::max<int>(1, static_cast<int>(name.size()) / 3);
    std::string best;
    // Starting one above the limit means only distances at or below the limit are accepted.
    int bestDistance = limit + 1;
    for (const std::string& candidate : candidates) {
        if (candidate == name) continue;
        int d = distance(name, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

// Everything one check() run learns; it is dropped when the run ends.
struct PVApplicationChecker::State {
    explicit State(PVApplication& app) : application(app) {}
    PVApplication& application;
    std::vector<PVCheckReport> reports;
    std::string applicationDirectory;
    std::string sharedDirectory;
    std::vector<std::string> elementTypes;  // dynamic element classes, then components
    // Each component's keys are worked out once per run, unknown results included.
    std::map<std::string, Keys> keysOfComponent;
    Keys applicationKeys;
    // Names already queued, so a component named by many declarations is checked once; toCheck
    // grows while check() works through it.
    std::set<std::string> checked;
    std::vector<std::string> toCheck;
    // The declarations file of the component being checked.
    std::string pvdPath;

    void report(const std::string& file, int line, std::string message) {
        reports.push_back({file, line, std::move(message)});
    }

    // The application directory is tried first, so its own component hides a shared one of the
    // same name; neither gives an empty string.
    std::string directoryOf(const std::string& component) const {
        std::error_code error;
        for (const std::string* place : {&applicationDirectory, &sharedDirectory}) {
            std::string directory = *place + "/" + component + ".pv";
            if (fs::is_directory(directory, error)) return directory;
        }
        return {};
    }

    // A file's bytes; none (reported) when it exists and cannot be read, none (not reported)
    // when it does not exist.
    std::optional<std::string> read(const std::string& path) {
        std::error_code error;
        if (!fs::exists(path, error)) return std::nullopt;
        std::string bytes;
        if (fs::is_directory(path, error) || !KSReadFileContents(path, bytes)) {
            report(path, 1, "cannot read this file");
            return std::nullopt;
        }
        return bytes;
    }

    // The script's keys (known) when it parses; otherwise unknown, and the syntax error
    // reported when `reportErrors` is set.
    Keys readScript(const std::string& path, const std::string& bytes, bool reportErrors = true) {
        // The parser reads the file again through KSString; the bytes only bound the line a syntax
        // error may name. A parse that gives no controller leaves the keys unknown without a
        // report.
        try {
            KSRef<KSString> text = KSString::stringWithContentsOfFile(path);
            if (KSRef<PVPlumeComponentController> script = PVPlumeParser::scriptedObjectWithString(text.get()))
                return scriptKeys(script.get());
        } catch (const KSException& e) {
            int line = 1;
            std::string message = syntaxError(e, &line);
            // The parser may name a line past the file's end; the report is kept on the last line.
            if (reportErrors) report(path, std::min(line, lineAt(bytes, bytes.size())), message);
        }
        return {};
    }

    // What a binding of the component may name: a native controller class decides first, then
    // the script; a component with neither has a plain controller.
    const Keys& keysOf(const std::string& component) {
        auto found = keysOfComponent.find(component);
        if (found != keysOfComponent.end()) return found->second;
        Keys keys;
        KSClass* cls = KSClassFromString(component);
        // A native controller class decides even when the component also has a script.
        if (cls && cls->isSubclassOfClass(PVComponentController::staticClass())) {
            keys = classKeys(cls);
        } else {
            std::string directory = directoryOf(component);
            std::string path = directory + "/" + component + ".pvs";
            std::error_code error;
            if (!directory.empty() && fs::exists(path, error)) {
                // Its mistakes are reported when the component itself is checked.
                std::string bytes;
                // A script that cannot be read leaves the keys unknown, so its bindings go
                // unchecked.
                if (KSReadFileContents(path, bytes)) keys = readScript(path, bytes, false);
            } else {
                // No component directory, or no script in it, means the plain controller's keys.
                keys = classKeys(PVComponentController::staticClass());
            }
        }
        return keysOfComponent[component] = std::move(keys);
    }

    // PVApp key paths reach the application's own keys and its script's; a script that cannot
    // be read leaves them unknown.
    void checkApplicationScript() {
        // Starts as known so that, without any script, the keys come from the application class
        // alone. Application.pvs is tried before NAME.pvs and the first file that exists decides.
        applicationKeys.known = true;
        for (const std::string& name : {std::string("Application"), utf8(application.applicationName().get())}) {
            std::string path = applicationDirectory + "/" + name + ".pvs";
            std::error_code error;
            if (!fs::exists(path, error)) continue;
            std::optional<std::string> bytes = read(path);
            // An unreadable or unparsable script makes the keys unknown, which skips addClassKeys
            // and every PVApp check.
            applicationKeys = bytes ? readScript(path, *bytes) : Keys();
            break;
        }
        if (applicationKeys.known) addClassKeys(application.ksClass(), applicationKeys);
    }

    void checkBinding(const std::string& pvd, size_t at, const std::string& component, PVDeclaration* declaration,
                      const std::string& attribute, KSObject* value) {
        const std::string type = utf8(declaration->type().get());
        auto line = [&]() {
            // The attribute's line is searched from the declaration's offset onward, falling back
            // to the declaration's own line.
            std::optional<size_t> where = findWordBefore(pvd, attribute, '=', at, false);
            return lineAt(pvd, where.value_or(at));
        };
        // Only key-path associations are checked against the component's keys; other values go
        // straight to the attribute check.
        if (auto* association = ks_cast<PVKeyValueAssociation>(value)) {
            const std::string path = utf8(association->keyPath().get());
            const size_t dot = path.find('.');
            const std::string first = path.substr(0, dot);
            // A "PVApp.x..." path checks x against the application's readable keys, while a bare
            // "PVApp" or unknown application keys check nothing.
            if (first == "PVApp") {
                if (dot == std::string::npos || !applicationKeys.known) return;
                // For "PVApp.user.name", second is "user"; with no further dot, find answers npos
                // and substr runs to the end, so "PVApp.user" also gives "user".
                const std::string second = path.substr(dot + 1, path.find('.', dot + 1) - dot - 1);
                if (!applicationKeys.readable.count(second))
                    report(pvdPath, line(),
                           "'" + attribute + " = " + path + "': the application has no key '" + second + "'" +
                               suggestion(second, applicationKeys.all()));
                return;
            }
            // Otherwise the first segment must be readable on the component that holds the
            // declaration: "item.title" checks "item".
            const Keys& keys = keysOf(component);
            if (keys.known && !keys.readable.count(first))
                report(pvdPath, line(),
                       "'" + attribute + " = " + path + "': " + component + " has no variable or action '" + first + "'" +
                           suggestion(first, {keys.readable.begin(), keys.readable.end()}));
        }
        // When the declared type is a component, the attribute is where the value lands, so it
        // must be writable on that component.
        if (!isDynamicElementType(type) && !directoryOf(type).empty()) {
            const Keys& keys = keysOf(type);
            if (keys.known && !keys.writable.count(attribute))
                report(pvdPath, line(),
                       "'" + attribute + "': the component " + type + " has no key '" + attribute + "'" +
                           suggestion(attribute, {keys.writable.begin(), keys.writable.end()}));
        }
    }

    void checkComponent(const std::string& component) {
        const std::string directory = directoryOf(component);
        const std::string base = directory + "/" + component;
        // The script is parsed here only so its syntax errors are reported; keysOf works out its
        // keys separately.
        if (std::optional<std::string> script = read(base + ".pvs")) readScript(base + ".pvs", *script);

        // Set before any binding is checked, since checkBinding reports against it.
        pvdPath = base + ".pvd";
        KSRef<KSDictionary> declarations;
        std::string pvd;
        std::error_code error;
        if (std::optional<std::string> bytes = read(pvdPath)) {
            pvd = *bytes;
            try {
                auto parser = KSMake<PVPropertyListParser>();
                declarations = parser->declarationsFromString(KSString::stringWithContentsOfFile(pvdPath).get());
            } catch (const KSException& e) {
                int line = 1;
                std::string message = syntaxError(e, &line);
                report(pvdPath, line, message);
            }
        }
        // Declarations that could not be read or parsed leave the places unknown.
        const bool placesKnown = declarations || !fs::exists(pvdPath, error);

        const std::string htmlPath = base + ".html";
        std::optional<std::string> html;
        // A missing template is reported here; an unreadable one is reported by read.
        if (!fs::exists(htmlPath, error))
            report(htmlPath, 1, "no such file: the component " + component + " has no template");
        else
            html = read(htmlPath);
        KSRef<PVElement> parsed;
        if (html) {
            try {
                parsed = application.templateForComponentWithName(KSStr(component).get());
            } catch (const KSException& e) {
                report(htmlPath, 1, oneLine(utf8(e.reason().get())));
            }
        }

        // Places first, so a declaration knows whether it is used and where.
        std::map<std::string, KSRef<PVHTMLElement>> used;
        std::vector<std::string> declared;
        if (declarations) declarations->forEach([&](KSObject* name, KSObject*) { declared.push_back(utf8(name)); });
        if (parsed && placesKnown) {
            std::map<std::string, int> occurrences;
            for (const Place& place : placesOf(parsed.get())) {
                // Counts repeats of a name so templateLine finds its nth name= and not always the
                // first.
                int occurrence = occurrences[place.name]++;
                if (declarations && declarations->objectForKey(KSStr(place.name).get())) {
                    // emplace keeps the first element of a repeated name.
                    used.emplace(place.name, place.element);
                    continue;
                }
                report(htmlPath, templateLine(*html, place.name, occurrence),
                       "'" + place.name + "' names no declaration" +
                           (declarations ? " in " + component + ".pvd" : " (" + component + ".pvd is missing)") +
                           suggestion(place.name, declared));
            }
        }
        // Without declarations nothing below can be checked.
        if (!declarations) return;
        declarations->forEach([&](KSObject* key, KSObject* value) {
            auto* declaration = ks_cast<PVDeclaration>(value);
            if (!declaration) return;
            const std::string name = utf8(key);
            const std::string type = utf8(declaration->type().get());
            const size_t at = findWordBefore(pvd, name, ':', 0, true).value_or(0);
            const int line = lineAt(pvd, at);
            const bool dynamic = isDynamicElementType(type);
            // A type that is neither a dynamic element nor a component directory is unknown, and
            // the suggestion is drawn from every element type.
            if (!dynamic && directoryOf(type).empty()) {
                report(pvdPath, line, "'" + name + "': unknown element type '" + type + "'" + suggestion(type, elementTypes));
            } else if (!dynamic && !checked.count(type)) {
                // A component type is queued once, which is how shared components come to be
                // checked.
                checked.insert(type);
                toCheck.push_back(type);
            }
            auto place = used.find(name);
            // A declaration is called unused only when the template parsed, since otherwise its
            // places are unknown.
            if (parsed && place == used.end())
                report(pvdPath, line, "'" + name + "' is declared but no template place uses it");
            declaration->associations()->forEach([&](KSObject* attribute, KSObject* association) {
                checkBinding(pvd, at, component, declaration, utf8(attribute), association);
            });
            // A dynamic element with a place is built as a trial, so bindings the element class
            // refuses are reported; one known refusal is reworded to name what is missing.
            if (dynamic && place != used.end()) {
                try {
                    PVDynamicElement::elementWithNameAssociationsTemplate(declaration->type().get(),
                                                                         declaration->associations().get(),
                                                                         place->second.get());
                } catch (const KSException& e) {
                    std::string reason = utf8(e.reason().get());
                    if (reason.find("Cannot initialize dyamic element named") != std::string::npos)
                        reason = type + " cannot be made with these bindings: one it needs is missing or not settable";
                    report(pvdPath, line, "'" + name + "': " + oneLine(reason));
                }
            }
        });
    }
};

PVApplicationChecker::PVApplicationChecker(PVApplication& application) : application_(application) {}
PVApplicationChecker::~PVApplicationChecker() = default;

std::vector<PVCheckReport> PVApplicationChecker::check() {
    // The State lives only for this run, so every check starts afresh.
    State state(application_);
    PVComponentRegistry& registry = application_.registry();
    // Shared components live in documentRoot/PVApplicationsDirectoryName, with "-version" added
    // when a Plover version is set; the application directory sits inside it.
    std::string shared = utf8(registry.documentRoot()) + "/" + PVApplicationsDirectoryName;
    if (registry.ploverVersion()) shared += "-" + utf8(registry.ploverVersion());
    state.sharedDirectory = shared;
    state.applicationDirectory = shared + "/" + utf8(application_.applicationName().get());

    std::error_code error;
    // Without the application directory nothing else can be checked, so this single report is
    // returned.
    if (!fs::is_directory(state.applicationDirectory, error)) {
        state.report(state.applicationDirectory, 1, "no such application directory");
        return state.reports;
    }
    // Suggestion names: dynamic element classes, then the components of both directories (one name
    // may appear in both).
    state.elementTypes = dynamicElementTypes();
    for (const std::string* place : {&state.applicationDirectory, &state.sharedDirectory})
        for (const std::string& name : componentsIn(*place)) state.elementTypes.push_back(name);

    // Application keys come first because PVApp bindings in any component are checked against
    // them.
    state.checkApplicationScript();
    // Only the application's own components are queued at the start; shared ones join when named.
    for (const std::string& name : componentsIn(state.applicationDirectory)) {
        state.checked.insert(name);
        state.toCheck.push_back(name);
    }
    // Shared components join the list as the application's declarations name them.
    for (size_t i = 0; i < state.toCheck.size(); ++i) state.checkComponent(state.toCheck[i]);

    // The stable sort keeps the order of discovery among reports on the same file and line.
    std::stable_sort(state.reports.begin(), state.reports.end(), [](const PVCheckReport& a, const PVCheckReport& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    // Two bindings of one line with the same mistake say it once.
    state.reports.erase(std::unique(state.reports.begin(), state.reports.end(),
                                    [](const PVCheckReport& a, const PVCheckReport& b) { return a.text() == b.text(); }),
                        state.reports.end());
    return state.reports;
}

int PVRunApplicationCheck(PVApplication& application, FILE* out) {
    // The command line's document root, else the working directory, together with its Plover
    // version.
    KSRef<KSString> root = application.defaultDocumentRoot();
    if (!root) root = KSStr(fs::current_path().string());
    application.registry().setDocumentRootPloverVersion(root.get(), application.defaultPloverVersion().get());
    // Locations and Application.plist settings are set up as a request would find them before
    // templates are read.
    application.setLocationsBundles();
    application.setLocationsBaseURLs();
    application.readApplicationSettings();
    std::vector<PVCheckReport> reports = PVApplicationChecker(application).check();
    for (const PVCheckReport& r : reports) fprintf(out, "%s\n", r.text().c_str());
    // Answers 0 when nothing was reported and 1 otherwise, after printing one line per report.
    return reports.empty() ? 0 : 1;
}
