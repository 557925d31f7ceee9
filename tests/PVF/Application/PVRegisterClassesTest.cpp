#include "PVF/Application/PVRegisterClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"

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

}  // namespace
