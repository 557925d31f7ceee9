#include "PVF/ApplicationAdaptor/PVApplicationAdaptorClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PVF/DynamicElement/PVDynamicElement.h"

namespace {

std::vector<std::string> productSources() {
    std::vector<std::string> texts;
    for (const char* dir : {"foundation", "PVF"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(PLOVER_SOURCE_DIR) + "/" + dir)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            texts.push_back(text.str());
        }
    }
    return texts;
}

// Every class the product declares, read from its sources, those a family macro declares
// included: a class missing from its library's registration table shows up here by name.
std::set<std::string> declaredClasses() {
    const std::vector<std::string> sources = productSources();
    std::set<std::string> names;
    const std::regex declaration(R"(KS_DECLARE_CLASS\(\s*(\w+)\s*,)");
    // A macro that declares a class per use: "#define PV_X(Self...) ... KS_DECLARE_CLASS(Self".
    const std::regex family(R"(#define\s+(\w+)\(Self\b[^)]*\)(?:[^\n]*\\\n)*?[^\n]*KS_DECLARE_CLASS\(Self\b)");
    std::set<std::string> families;
    for (const std::string& body : sources) {
        for (std::sregex_iterator it(body.begin(), body.end(), declaration), end; it != end; ++it)
            if ((*it)[1] != "Self") names.insert((*it)[1]);
        for (std::sregex_iterator it(body.begin(), body.end(), family), end; it != end; ++it) families.insert((*it)[1]);
    }
    for (const std::string& macro : families) {
        const std::regex use("(^|\\n)" + macro + R"(\(\s*(\w+)\s*[,)])");
        for (const std::string& body : sources)
            for (std::sregex_iterator it(body.begin(), body.end(), use), end; it != end; ++it) names.insert((*it)[2]);
    }
    return names;
}

TEST(PVApplicationAdaptorClasses, EveryDeclaredClassIsFoundByName) {
    PVRegisterApplicationAdaptorClasses();
    std::set<std::string> names = declaredClasses();
    ASSERT_GT(names.size(), 50u);
    // The families' members are among them (PV_URL_VALUED_ELEMENT, PV_HTML_URL_ELEMENT, ...).
    for (const char* member : {"PVImage", "PVTextField", "PVCheckBox", "PVHTMLAnchor"}) EXPECT_EQ(names.count(member), 1u) << member;
    for (const std::string& name : names) EXPECT_NE(KSClassFromString(name), nullptr) << name << " is not registered";
}

// The element reference (docs/elements.md) heads a section with every element a declaration
// can name, so an element added to the framework is added there too.
TEST(PVApplicationAdaptorClasses, EveryElementADeclarationCanNameHasItsSectionInTheReference) {
    PVRegisterApplicationAdaptorClasses();
    std::ifstream in(std::string(PLOVER_SOURCE_DIR) + "/docs/elements.md");
    std::string headings, line;
    while (std::getline(in, line))
        if (line.rfind("#", 0) == 0) headings += line + "\n";
    ASSERT_FALSE(headings.empty());
    // The bases the elements build on, and the component instance a component name makes.
    const std::set<std::string> notDeclared = {"PVDynamicElement", "PVConcreteDynamicElement", "PVHTMLDynamicElement",
                                               "PVHTMLURLValuedElement", "PVInput", "PVComponentHelper"};
    // A declaration can name any registered dynamic element class (the factory looks classes up
    // by name), so the registered classes are the list.
    int elements = 0;
    for (KSClass* cls : KSRegisteredClasses()) {
        const std::string& name = cls->name();
        if (!cls->isSubclassOfClass(PVDynamicElement::staticClass()) || notDeclared.count(name)) continue;
        ++elements;
        EXPECT_TRUE(std::regex_search(headings, std::regex("\\b" + name + "\\b"))) << name << " has no section";
    }
    EXPECT_GT(elements, 25);
}

}  // namespace
