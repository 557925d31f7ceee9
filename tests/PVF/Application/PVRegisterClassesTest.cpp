#include "PVF/Application/PVRegisterClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#include "PVF/DynamicElement/PVDynamicElement.h"

namespace {

// Every class the product declares, read from its sources: a class added without a line in
// the registration list shows up here by name.
std::set<std::string> declaredClasses() {
    std::set<std::string> names;
    const std::regex declaration(R"(KS_DECLARE_CLASS\(\s*(\w+)\s*,)");
    for (const char* dir : {"foundation", "PVF"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(PLOVER_SOURCE_DIR) + "/" + dir)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string body = text.str();
            for (std::sregex_iterator it(body.begin(), body.end(), declaration), end; it != end; ++it)
                if ((*it)[1] != "Self") names.insert((*it)[1]);
        }
    }
    return names;
}

TEST(PVRegisterClasses, EveryDeclaredClassIsFoundByName) {
    PVRegisterClasses();
    // The connection server is above the application's layer and registers itself when the
    // host makes it.
    PVApplicationAdaptor::staticClass();
    std::set<std::string> names = declaredClasses();
    ASSERT_GT(names.size(), 50u);
    for (const std::string& name : names) EXPECT_NE(KSClassFromString(name), nullptr) << name << " is not registered";
}

// The element reference (docs/elements.md) heads a section with every element a declaration
// can name, so an element added to the framework is added there too.
TEST(PVRegisterClasses, EveryElementADeclarationCanNameHasItsSectionInTheReference) {
    PVRegisterClasses();
    std::ifstream in(std::string(PLOVER_SOURCE_DIR) + "/docs/elements.md");
    std::string headings, line;
    while (std::getline(in, line))
        if (line.rfind("#", 0) == 0) headings += line + "\n";
    ASSERT_FALSE(headings.empty());
    // The bases the elements build on, and the component instance a component name makes.
    const std::set<std::string> notDeclared = {"PVDynamicElement", "PVConcreteDynamicElement", "PVHTMLDynamicElement",
                                               "PVHTMLURLValuedElement", "PVInput", "PVComponentHelper"};
    // The registration list names every class, those that macros declare included.
    std::ifstream list(std::string(PLOVER_SOURCE_DIR) + "/PVF/Application/PVRegisterClasses.cpp");
    std::stringstream text;
    text << list.rdbuf();
    const std::string body = text.str();
    const std::regex registration(R"((\w+)::staticClass\(\))");
    int elements = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), registration), end; it != end; ++it) {
        const std::string name = (*it)[1];
        KSClass* cls = KSClassFromString(name);
        if (!cls || !cls->isSubclassOfClass(PVDynamicElement::staticClass()) || notDeclared.count(name)) continue;
        ++elements;
        EXPECT_TRUE(std::regex_search(headings, std::regex("\\b" + name + "\\b"))) << name << " has no section";
    }
    EXPECT_GT(elements, 25);
}

}  // namespace
