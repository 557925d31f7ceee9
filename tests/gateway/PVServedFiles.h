// What a web server configured as docs/deployment.md shows does with the files under the
// document root: the applications' own files (templates, declarations, scripts, settings, image
// maps, databases) are refused, their images and stylesheets and every file outside the
// applications' directories are served.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// Writes the files below `htdocs`, fetches each with `fetch` (path -> the whole HTTP answer)
// and checks its status: 200 when served, 403 or 404 when refused.
inline void pvExpectOnlyPublicFilesServed(const std::string& htdocs,
                                          const std::function<std::string(const std::string&)>& fetch) {
    struct Case {
        const char* path;
        bool served;
    } cases[] = {
        {"/Plover/Shop/Main.pv/Main.html", false},
        {"/Plover/Shop/Main.pv/Old.htm", false},
        {"/Plover/Shop/Main.pv/Main.pvd", false},
        {"/Plover/Shop/Main.pv/Main.pvs", false},
        {"/Plover/Shop/Application.pvs", false},
        {"/Plover/Shop/Application.plist", false},
        {"/Plover/Shop/Main.pv/shapes.map", false},
        {"/Plover/Shop/orders.db", false},
        {"/Plover/Shop/orders.sqlite", false},
        {"/Plover-2/Shop/Main.pv/Main.html", false},
        {"/Plover-2/Shop/Application.plist", false},
        {"/Plover/Shop/Main.pv/style.css", true},
        {"/Plover/Shop/Main.pv/logo.gif", true},
        {"/Plover-2/Shop/Main.pv/logo.gif", true},
        {"/site/about.html", true},
    };
    for (const Case& c : cases) {
        std::filesystem::path file = htdocs + c.path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "content of " << c.path << "\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string answer = fetch(c.path);
        std::string status = answer.size() > 12 ? answer.substr(9, 3) : answer;
        if (c.served) {
            EXPECT_EQ(status, "200") << answer;
            EXPECT_NE(answer.find(std::string("content of ") + c.path), std::string::npos) << answer;
        } else {
            EXPECT_TRUE(status == "403" || status == "404") << answer;
            EXPECT_EQ(answer.find("content of"), std::string::npos) << answer;
        }
    }
}
