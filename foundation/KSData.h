/*
 * Immutable and mutable byte blocks, with the bytes kept in a std::string. KSMutableData edits
 * that same string through its own methods. Both compare and hash by content, so a mutable and an
 * immutable block with equal bytes are equal.
 */
#pragma once
// Byte blocks.

#include <string>
#include <string_view>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSString;

// Reads a whole regular file; false (and out untouched) when it cannot be read or is not a
// regular file, such as a directory.
bool KSReadFileContents(const std::string& path, std::string& out);

// Bytes may include zeros; length comes from the string, not from a terminator.
class KSData : public KSObject {
    KS_DECLARE_CLASS(KSData, KSObject)
public:
    KSData() = default;
    explicit KSData(std::string bytes) : bytes_(std::move(bytes)) {}

    static KSRef<KSData> data();
    static KSRef<KSData> dataWithBytes(const void* bytes, size_t length);
    static KSRef<KSData> dataWithBytes(std::string_view bytes);
    // None when the file cannot be read.
    static KSRef<KSData> dataWithContentsOfFile(const std::string& path);

    // The pointer and view below are valid only until a mutable block changes its bytes.
    const char* bytes() const { return bytes_.data(); }
    size_t length() const { return bytes_.size(); }
    std::string_view view() const { return bytes_; }
    const std::string& str() const { return bytes_; }
    bool isEqualToData(const KSData* other) const;
    bool writeToFile(const std::string& path) const;

    // Property-list form: "<0fa1ff00 12>".
    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;
    KSRef<KSObject> copy() const override;

protected:
    std::string bytes_;
};

// copy yields an immutable KSData, not another mutable block.
class KSMutableData : public KSData {
    KS_DECLARE_CLASS(KSMutableData, KSData)
public:
    KSMutableData() = default;
    explicit KSMutableData(std::string bytes) : KSData(std::move(bytes)) {}
    static KSRef<KSMutableData> data();

    void appendBytes(const void* bytes, size_t length) { bytes_.append(static_cast<const char*>(bytes), length); }
    void appendBytes(std::string_view bytes) { bytes_.append(bytes); }
    // other must not be null; its bytes are appended through view().
    void appendData(const KSData* other) { bytes_.append(other->view()); }
    // Growing pads with zero bytes; shrinking drops the tail.
    void setLength(size_t length) { bytes_.resize(length); }
    // Direct access to the storage; changes through it show in every later read.
    std::string& mutableBytes() { return bytes_; }

    KSRef<KSObject> copy() const override;
};
