/*
 * Checks how PVURL splits text into protocol, domain, port and resource path and rebuilds it with
 * stringValue. Text it cannot read that way, such as other schemes, an upper-case scheme, an empty
 * or non-numeric port or an empty host, is kept as an opaque URL that round-trips verbatim and is
 * never completed. Further tests cover completion against a base URL, setters, copies and
 * description, and a PVURN that just holds its text.
 */
#include "PVF/HTMLElement/PVURL.h"

#include <gtest/gtest.h>

namespace {

// Maps a missing part to "(none)" so absent and present parts can be compared as plain strings.
std::string U(const KSRef<KSString>& s) { return s ? s->UTF8String() : "(none)"; }

KSRef<PVURL> url(const char* text) { return PVURL::urlWithString(KSStr(text).get()); }

TEST(PVURL, ReadingTable) {
    // absolute is absoluteResource, true when the resource path starts with "/"; relative is
    // isRelativeURL, true in these rows exactly when there is no protocol, even for "//other/x"
    // which names a domain.
    struct {
        const char* text;
        const char* protocol;
        const char* domain;
        int port;
        const char* path;
        bool absolute;
        bool relative;
        const char* stringValue;
    } rows[] = {
        {"http://server7:8080/a/b?x=1", "http", "server7", 8080, "/a/b?x=1", true, false, "http://server7:8080/a/b?x=1"},
        {"http://server7", "http", "server7", 0, "/", true, false, "http://server7/"},
        {"https://h:80/", "https", "h", 80, "/", true, false, "https://h:80/"},
        {"/images/logo.gif", "(none)", "(none)", 0, "/images/logo.gif", true, true, "/images/logo.gif"},
        {"images/logo.gif", "(none)", "(none)", 0, "images/logo.gif", false, true, "images/logo.gif"},
        {"//other/x", "(none)", "other", 0, "/x", true, true, "//other/x"},
        {"'http://h/q'", "http", "h", 0, "/q", true, false, "http://h/q"},
        {"\"a.html\"", "(none)", "(none)", 0, "a.html", false, true, "a.html"},
        {"/a\tb", "(none)", "(none)", 0, "/a", true, true, "/a"},
    };
    // The rows show a missing path becoming "/" and the trailing slash appearing in stringValue,
    // port 0 meaning none and printed only when nonzero (":80" stays), surrounding quotes being
    // dropped, and a tab ending the path.
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        KSRef<PVURL> u = url(r.text);
        EXPECT_FALSE(u->isOpaque());
        EXPECT_EQ(U(u->protocol()), r.protocol);
        EXPECT_EQ(U(u->domain()), r.domain);
        EXPECT_EQ(u->port(), r.port);
        EXPECT_EQ(U(u->resourcePath()), r.path);
        EXPECT_EQ(u->absoluteResource(), r.absolute);
        EXPECT_EQ(u->isRelativeURL(), r.relative);
        EXPECT_EQ(U(u->stringValue()), r.stringValue);
    }
}

// Completion hands back the same opaque object, pointer for pointer, instead of a new URL.
TEST(PVURL, OpaqueURLsStayUnchanged) {
    const char* rows[] = {"mailto:someone", "javascript:go()", "ftp://h/x", "http://h:x/", "http://h:/", "HTTP://h/",
                          "http:///x"};
    KSRef<PVURL> base = url("http://h/docs/");
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        KSRef<PVURL> u = url(text);
        EXPECT_TRUE(u->isOpaque());
        EXPECT_FALSE(u->isRelativeURL());
        EXPECT_EQ(U(u->stringValue()), text);
        EXPECT_EQ(u->completeWithBaseURL(base.get()).get(), u.get());
    }
}

// A relative path is joined to the whole base path with a "/" added when missing, so "docs/Shop"
// plus "images/logo.gif" gives "docs/Shop/images/logo.gif" and the base's last segment is kept. A
// network path "//other/x" borrows only the base's protocol, leaving port 0, while "/abs" keeps
// the base's protocol, host and port 81.
TEST(PVURL, Completion) {
    struct {
        const char* text;
        const char* base;
        const char* expected;
    } rows[] = {
        {"images/logo.gif", "http://h/docs/Shop", "http://h/docs/Shop/images/logo.gif"},
        {"images/logo.gif", "http://h/docs/", "http://h/docs/images/logo.gif"},
        {"//other/x", "http://h:81/docs", "http://other/x"},
        {"/abs", "http://h:81/docs", "http://h:81/abs"},
        {"x", "/base", "/base/x"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text);
        KSRef<PVURL> done = url(r.text)->completeWithBaseURL(url(r.base).get());
        EXPECT_EQ(U(done->stringValue()), r.expected);
    }
    // A URL that already has a protocol, and a relative one with no base, both come back as the
    // same object.
    KSRef<PVURL> complete = url("http://h/x");
    EXPECT_EQ(complete->completeWithBaseURL(url("http://o/y").get()).get(), complete.get());
    KSRef<PVURL> relative = url("x");
    EXPECT_EQ(relative->completeWithBaseURL(nullptr).get(), relative.get());
    KSRef<PVURL> other = url("//other/x")->completeWithBaseURL(url("http://h:81/d").get());
    EXPECT_EQ(U(other->protocol()), "http");
    EXPECT_EQ(U(other->domain()), "other");
    EXPECT_EQ(other->port(), 0);
}

TEST(PVURL, NoneAndSettersAndCopy) {
    KSRef<PVURL> empty = PVURL::urlWithString(nullptr);
    EXPECT_FALSE(empty->isOpaque());
    EXPECT_EQ(U(empty->stringValue()), "");
    KSRef<PVURL> u = KSMake<PVURL>();
    u->setResourcePath(KSStr("/p").get());
    EXPECT_TRUE(u->absoluteResource());
    u->setResourcePath(KSStr("p").get());
    EXPECT_FALSE(u->absoluteResource());
    u->setProtocol(KSStr("https").get());
    u->setDomain(KSStr("d").get());
    u->setPort(443);
    // copy() gives a distinct object with the same parts.
    KSRef<PVURL> c = ks_cast<PVURL>(u->copy());
    ASSERT_TRUE(c);
    EXPECT_NE(c.get(), u.get());
    EXPECT_EQ(U(c->stringValue()), "https://d:443p");
    EXPECT_EQ(U(u->deepCopy()->stringValue()), "https://d:443p");
    EXPECT_EQ(U(PVURL::defaultProtocol()), "http");
    EXPECT_EQ(PVURL::defaultPortNumber, 80);
    EXPECT_NE(U(u->description()).find("protocol=https domain=d port=443 resource=p junk=(null) absoluteResource=0"),
              std::string::npos)
        << U(u->description());
}

// A default-constructed PVURN has no text, so stringValue is none rather than empty.
TEST(PVURN, HoldsText) {
    KSRef<PVURN> urn = PVURN::urnWithString(KSStr("urn:isbn:1").get());
    EXPECT_EQ(U(urn->stringValue()), "urn:isbn:1");
    EXPECT_FALSE(KSMake<PVURN>()->stringValue());
}

}  // namespace
