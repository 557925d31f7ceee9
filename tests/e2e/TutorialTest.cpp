// The tutorial (docs/tutorial.md) works as written: its code blocks that name a file are the
// files of its application, written into a fresh document root and served by Rundle,
// which must show the page the tutorial promises, in UTF-8 with no settings file, add a typed
// title to the list, count a press of its button and give back a name typed beyond Latin-1.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/e2e/RundleCheck.h"
#include "tests/e2e/RundleComponentsHost.h"

namespace {

// Fenced blocks whose info string names a file after the language ("```html Plover/A/B"), by
// that file.
std::map<std::string, std::string> filesOfDocument(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> files;
    std::string line, file, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside) {
                if (!file.empty()) files[file] = body;
                inside = false;
            } else {
                inside = true;
                body.clear();
                std::istringstream info(line.substr(3));
                std::string language;
                file.clear();
                info >> language >> file;
            }
        } else if (inside) {
            body += line + "\n";
        }
    }
    return files;
}

// Writes the tutorial's application into a fresh document root of that name.
void writeTutorial(const std::string& root) {
    auto files = filesOfDocument(std::string(PLOVER_SOURCE_DIR) + "/docs/tutorial.md");
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [file, text] : files) {
        ASSERT_EQ(file.rfind("Plover/Shelf/", 0), 0u) << file;
        std::filesystem::create_directories(std::filesystem::path(root + "/" + file).parent_path());
        std::ofstream(root + "/" + file) << text;
    }
}

}  // namespace

TEST(TutorialTest, TheTutorialApplicationShowsWhatItPromises) {
    const std::string root = std::string(PLOVER_BINARY_DIR) + "/e2e-tutorial-" + std::to_string(getpid());
    ASSERT_NO_FATAL_FAILURE(writeTutorial(root));
    {
        RundleComponentsHost host("Shelf", root, {});
        std::string page = host.get("/cgi-bin/Plover/Shelf/Main.pv");
        EXPECT_NE(page.find("<h1>My shelf</h1>"), std::string::npos) << page;
        // Without any setting, the template's characters come out as written, in UTF-8.
        EXPECT_NE(page.find("content-type: text/html; charset=utf-8\n"), std::string::npos) << page;
        EXPECT_NE(page.find("<p>Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve \xE2\x98\x83</p>"), std::string::npos) << page;
        EXPECT_NE(page.find("<li>Emma</li><li>Middlemarch</li><li>Moby-Dick</li>"), std::string::npos) << page;
        EXPECT_NE(page.find("Read so far: 0 "), std::string::npos) << page;
        EXPECT_NE(page.find("<!doctype html>"), std::string::npos) << page;
        EXPECT_TRUE(std::regex_search(page, std::regex("<label>Title <input [^>]*TYPE=text", std::regex::icase))) << page;

        // The form's address and the field name of the button with the text (or of the text
        // field), as the page just served gives them.
        auto formAction = [&page]() {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(page, m, std::regex("ACTION=\"(/cgi-bin/Plover/Shelf/Main.pv:[^\"]+)\"", std::regex::icase)))
                << page;
            return m.size() > 1 ? m[1].str() : std::string();
        };
        auto fieldName = [&page](const std::string& before) {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(page, m, std::regex(before + " NAME=\"?([^\" >]+)", std::regex::icase))) << page;
            return m.size() > 1 ? m[1].str() : std::string();
        };

        // A typed title joins the list.
        std::string action = formAction();
        std::string field = fieldName("SIZE=30 TYPE=text"), add = fieldName("VALUE=Add");
        page = host.submit(action, field + "=Persuasion&" + add + "=Add");
        EXPECT_NE(page.find("<li>Moby-Dick</li><li>Persuasion</li>"), std::string::npos) << page;

        // Pressing the other button counts one, and again; the list keeps the added title, and
        // the name typed comes back intact.
        const std::string name = "Zo\xC3\xAB \xE2\x98\x83";
        for (const char* expected : {"Read so far: 1 ", "Read so far: 2 "}) {
            action = formAction();
            std::string button = fieldName("VALUE=\"I finished one\"");
            std::string reader = fieldName("Your name: <input [^>]*?");
            std::string answer = host.post(action, button + "=I+finished+one&" + reader + "=Zo%C3%AB+%E2%98%83");
            // Answered with a redirect to the page, whose address a reload fetches again.
            std::smatch m;
            ASSERT_TRUE(std::regex_search(answer, m, std::regex("^HTTP/1.0 303 [^\n]*\n(?:[^\n]+\n)*location: ([^\n]+)\n")))
                << answer;
            const std::string shown = m[1];
            page = host.get(shown);
            EXPECT_NE(page.find(expected), std::string::npos) << page;
            EXPECT_NE(page.find("<li>Persuasion</li>"), std::string::npos) << page;
            EXPECT_NE(page.find("<p>Reader: " + name + "</p>"), std::string::npos) << page;
            EXPECT_NE(page.find("VALUE=\"" + name + "\""), std::string::npos) << page;
            // A reload shows the same count: the action does not run again.
            std::string reloaded = host.get(shown);
            EXPECT_NE(reloaded.find(expected), std::string::npos) << reloaded;
        }
    }
    std::filesystem::remove_all(root);
}

#if defined(PLOVER_RUNDLE)
TEST(TutorialTest, TheCheckerFindsNothingToSayAboutTheTutorialApplication) {
    const std::string root = std::string(PLOVER_BINARY_DIR) + "/e2e-tutorial-check-" + std::to_string(getpid());
    ASSERT_NO_FATAL_FAILURE(writeTutorial(root));
    RundleCheckResult result = runRundleCheck(PLOVER_RUNDLE, "Rundle", {"--check", "-d", root, "Shelf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    std::filesystem::remove_all(root);
}
#endif
