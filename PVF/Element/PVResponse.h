#pragma once
// What the application answers to one request: status, headers, content bytes and free-form
// user information. Every element of a page appends to the same response while the page
// generates; the connection server writes it to the gateway.
//
// Text becomes bytes in the response's encoding (ISO 8859-1 unless set otherwise), never
// lossily: text the encoding cannot represent appends nothing, unless the response writes
// such characters as numeric character references (as the pages of an application answering
// in ISO 8859-1 do).

#include <string_view>

#include <functional>

#include "foundation/Foundation.h"

class PVResponse : public KSObject {
    KS_DECLARE_CLASS(PVResponse, KSObject)
public:
    static void registerClass(KSClassBuilder<PVResponse>& c);
    // Status 200, no headers, empty content, empty user info, encoding 5.
    PVResponse();
    ~PVResponse() override;
    static KSRef<PVResponse> response();

    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }

    // Headers are a value: setHeaders: installs a copy (none removes them all). To add one
    // header, copy `headers`, set the entry and call setHeaders: (or use setHeaderForKey).
    KSRef<KSDictionary> headers() const { return headers_; }
    void setHeaders(const KSDictionary* headers);
    // Shorthand for the copy-set-install sequence above; a null value removes the header.
    void setHeaderForKey(const KSString* value, std::string_view name);
    KSString* headerForKey(std::string_view name) const;
    // Adds a header line without replacing those of the same name (set-cookie, which the
    // application and the instance may both send): the header's value becomes an array of them.
    void addHeaderForKey(const KSString* value, std::string_view name);
    // Each header line of `headers` as it goes on the wire: one per value, an array value being
    // one line per element.
    static void forEachHeaderLine(const KSDictionary* headers,
                                  const std::function<void(const KSString* name, const KSString* value)>& line);
    // A header's text ends at a line break on the wire, so a CR, LF or NUL in a name or value
    // would let whoever chose the text add headers or a body of their own.
    static bool isSafeHeaderText(std::u16string_view text);
    // The name of the first header whose name or value is not safe header text (a value that
    // is no string is judged by its description), or none.
    KSRef<KSString> unsafeHeaderName() const;
    // `name` with CR, LF and NUL written as \r, \n and \0, for a log line of its own.
    static std::string printableHeaderName(const KSString* name);

    // The body; never none. setContent: with none installs an empty buffer.
    KSRef<KSMutableData> content() const { return content_; }
    void setContent(const KSData* content);

    KSRef<KSDictionary> userInfo() const { return userInfo_; }
    void setUserInfo(const KSDictionary* userInfo);

    KSStringEncoding encoding() const { return encoding_; }
    void setEncoding(KSStringEncoding encoding) { encoding_ = encoding; }
    // Whether a character the encoding cannot hold is written as "&#N;" (N its code point in
    // decimal) instead of the text that holds it appending nothing. Off unless set.
    bool writesCharacterReferences() const { return writesCharacterReferences_; }
    void setWritesCharacterReferences(bool on) { writesCharacterReferences_ = on; }

    // "appendContentData:" — raw bytes.
    void appendContentData(const KSData* data);
    void appendContentBytes(std::string_view bytes);
    // "appendContentHTML:" — the text in the response's encoding, unchanged; none does nothing.
    void appendContentHTML(const KSString* html);
    void appendContentHTML(std::u16string_view html);
    // "appendContentURL:" — URLs are appended unchanged, exactly like HTML.
    void appendContentURL(const KSString* url);
    void appendContentURL(std::u16string_view url);
    // "appendContentString:" — when the content-type is exactly "text/html", < & > become
    // &lt; &amp; &gt; (quotes are left alone); any other content type appends the text as it
    // is. Raises KSInvalidArgumentException "No content-type header in PVResponse." when the
    // response has no content-type.
    void appendContentString(const KSString* text);
    void appendContentString(std::u16string_view text);

    // The escaping of appendContentString: for an HTML page, as text (for callers that build
    // attribute values or tests).
    static void appendHTMLEscaped(std::u16string& out, std::u16string_view text);

private:
    void appendText(std::u16string_view text);
    void appendTextWithReferences(std::u16string_view text);

    int status_ = 200;
    KSRef<KSDictionary> headers_;
    KSRef<KSMutableData> content_;
    KSRef<KSDictionary> userInfo_;
    KSStringEncoding encoding_ = KSISOLatin1StringEncoding;
    bool writesCharacterReferences_ = false;
};
