#pragma once
// URLs found in templates and redirections. An http/https URL, an absolute path or a relative
// path is split into its parts and can be completed against a base URL (the component's base
// URL, so relative links work from the gateway's address). Anything else (mailto:, javascript:,
// ftp:, a malformed authority) is kept as opaque text and never changed.

#include "foundation/Foundation.h"

class PVURL : public KSObject {
    KS_DECLARE_CLASS(PVURL, KSObject)
public:
    static void registerClass(KSClassBuilder<PVURL>& c);
    // "init": an empty parsed URL.
    PVURL();
    ~PVURL() override;
    // "urlWithString:" / "initWithString:" (none gives an empty parsed URL). Surrounding single
    // or double quotes are dropped before reading.
    static KSRef<PVURL> urlWithString(const KSString* text);
    void initWithString(const KSString* text);

    static KSRef<KSString> defaultProtocol();  // "http"
    static constexpr int defaultPortNumber = 80;

    KSRef<KSString> protocol() const { return protocol_; }
    void setProtocol(const KSString* protocol);
    KSRef<KSString> domain() const { return domain_; }
    void setDomain(const KSString* domain);
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }
    KSRef<KSString> resourcePath() const { return resourcePath_; }
    // Also sets absoluteResource to whether the path begins with "/".
    void setResourcePath(const KSString* path);
    bool absoluteResource() const { return absoluteResource_; }
    // "setUnknownURL:" — makes the URL opaque with this text.
    void setUnknownURL(const KSString* text);
    KSRef<KSString> junk() const { return junk_; }
    bool isOpaque() const { return junk_ != nullptr; }

    KSRef<KSString> stringValue() const;
    // False for an opaque URL; otherwise true unless scheme, host and absolute path are all there.
    bool isRelativeURL() const;
    // The receiver itself when it is opaque, complete or `base` is none; else a new URL.
    KSRef<PVURL> completeWithBaseURL(const PVURL* base) const;

    KSRef<KSObject> copy() const override;
    KSRef<PVURL> deepCopy() const;
    KSRef<KSString> description() const override;

private:
    KSRef<PVURL> copyURL() const;

    KSRef<KSString> protocol_;
    KSRef<KSString> domain_;
    int port_ = 0;
    KSRef<KSString> resourcePath_;
    bool absoluteResource_ = false;
    KSRef<KSString> junk_;
};

// A holder of a URN text.
class PVURN : public KSObject {
    KS_DECLARE_CLASS(PVURN, KSObject)
public:
    static void registerClass(KSClassBuilder<PVURN>& c);
    PVURN() = default;
    // "urnWithString:" / "initWithString:" (keeps a shared reference).
    static KSRef<PVURN> urnWithString(KSString* text);
    void initWithString(KSString* text) { urn_ = KSRetain(text); }
    KSRef<KSString> stringValue() const { return urn_; }

private:
    KSRef<KSString> urn_;
};
