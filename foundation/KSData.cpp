#include "foundation/KSData.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/KSString.h"

KS_DEFINE_CLASS(KSData)
KS_DEFINE_CLASS(KSMutableData)

KSRef<KSData> KSData::data() { return KSMake<KSData>(); }

KSRef<KSData> KSData::dataWithBytes(const void* bytes, size_t length) {
    if (!bytes || length == 0) return KSMake<KSData>();
    return KSMake<KSData>(std::string(static_cast<const char*>(bytes), length));
}

KSRef<KSData> KSData::dataWithBytes(std::string_view bytes) { return KSMake<KSData>(std::string(bytes)); }

KSRef<KSData> KSData::dataWithContentsOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return KSMake<KSData>(std::move(bytes));
}

bool KSData::isEqualToData(const KSData* other) const { return other && other->bytes_ == bytes_; }

bool KSData::writeToFile(const std::string& path) const {
    // Written beside the target and renamed, so a reader never sees half a file.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool KSData::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* d = dynamic_cast<const KSData*>(other);
    return d && d->bytes_ == bytes_;
}

size_t KSData::hash() const { return std::hash<std::string_view>()(bytes_); }

KSRef<KSObject> KSData::copy() const { return KSRef<KSObject>(const_cast<KSData*>(this)); }

KSRef<KSMutableData> KSMutableData::data() { return KSMake<KSMutableData>(); }

KSRef<KSObject> KSMutableData::copy() const { return KSMake<KSData>(bytes_); }
