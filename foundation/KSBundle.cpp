#include "foundation/KSBundle.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(KSBundle)

void KSBundle::registerClass(KSClassBuilder<KSBundle>& c) {
    c.classMethod("bundleWithPath:", &KSBundle::bundleWithPath);
    c.classMethod("mainBundle", &KSBundle::mainBundle);
    c.classMethod("preferredLanguages", &KSBundle::preferredLanguages);
    c.method("bundlePath", &KSBundle::bundlePath);
    c.property("version", &KSBundle::version, &KSBundle::setVersion);
    c.method("pathForResource:ofType:", &KSBundle::pathForResourceOfType);
    c.method("principalClass", &KSBundle::principalClass);
    c.method("classNamed:", &KSBundle::classNamed);
}

namespace {

struct DirectoryListing {
    int version = 0;
    std::unordered_set<std::string> names;
    // The directory's modification time when it was listed, whether that time can tell a later
    // change (false for a directory that could not be read or had just changed), and the
    // revalidation round in which the listing was last compared with the directory.
    bool hasTime = false;
    timespec modified{};
    unsigned checkedRound = 0;
};

}  // namespace

struct KSBundleListings {
    std::unordered_map<std::string, DirectoryListing> byDirectory;
    // Bumped by revalidateDirectoryListings; a listing checked in an older round is compared
    // with its directory once more before it is used.
    unsigned revalidationRound = 0;
    std::vector<KSRef<KSString>> languages;
};

namespace {

// First line of the "version" file as a decimal number; 0 when missing, empty or not a number.
int readDirectoryVersion(const std::string& dir) {
    FILE* f = std::fopen((dir + "/version").c_str(), "r");
    if (!f) return 0;
    char line[64] = {0};
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
    long v = std::strtol(line, nullptr, 10);
    if (v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

const DirectoryListing& listingFor(KSBundleListings& listings, const std::string& dir) {
    auto& cache = listings.byDirectory;
    const unsigned revalidationRound = listings.revalidationRound;
    struct stat st;
    auto it = cache.find(dir);
    if (it != cache.end()) {
        DirectoryListing& known = it->second;
        if (known.checkedRound == revalidationRound) return known;
        known.checkedRound = revalidationRound;
        // Adding or removing an entry changes the directory's modification time.
        if (known.hasTime && stat(dir.c_str(), &st) == 0 && sameTime(st.st_mtim, known.modified)) return known;
        cache.erase(it);
    }
    DirectoryListing listing;
    listing.checkedRound = revalidationRound;
    // The time is taken before reading, so an entry added meanwhile shows as a change next time.
    // File times advance in coarse steps (a clock tick, or a second on some file systems): a
    // directory changed within the last two seconds may change again without a new time, so its
    // listing is not trusted and is read again at the next revalidation.
    if (stat(dir.c_str(), &st) == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        listing.hasTime = now.tv_sec - st.st_mtim.tv_sec > 2;
        listing.modified = st.st_mtim;
    }
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // "." and ".." are not resources; listing them would let a name climb out.
            if (name != "." && name != "..") listing.names.insert(std::move(name));
        }
        closedir(d);
        listing.version = readDirectoryVersion(dir);
    } else {
        listing.version = -1;
    }
    return cache.emplace(dir, std::move(listing)).first->second;
}

// A name with "/" reaches below the listed directory; "." and ".." segments (and NUL
// characters) would let it reach anywhere else, so such names find nothing.
bool isSafeRelativePath(std::u16string_view name) {
    size_t start = 0;
    for (;;) {
        size_t slash = name.find(u'/', start);
        std::u16string_view seg = name.substr(start, slash == std::u16string_view::npos ? name.npos : slash - start);
        if (seg == u"." || seg == u"..") return false;
        if (slash == std::u16string_view::npos) break;
        start = slash + 1;
    }
    return name.find(u'\0') == std::u16string_view::npos;
}

}  // namespace

KSRef<KSBundle> KSBundle::bundleWithPath(const KSString* path) {
    return PVRuntime::host().bundles().bundleWithPath(path);
}

KSRef<KSBundle> KSBundle::mainBundle() { return PVRuntime::host().bundles().mainBundle(); }

KSRef<KSArray> KSBundle::preferredLanguages() { return PVRuntime::host().bundles().preferredLanguages(); }

// ---- KSBundleStore ----------------------------------------------------------------------------

KSBundleStore::KSBundleStore() : listings_(std::make_shared<KSBundleListings>()) {}

KSBundleStore::~KSBundleStore() = default;

KSRef<KSBundle> KSBundleStore::bundleWithPath(const KSString* path) {
    if (!path) return nullptr;
    if (auto it = bundles_.find(path->chars()); it != bundles_.end()) return it->second;
    std::string fsPath = path->UTF8String();
    struct stat st;
    if (fsPath.find('\0') != std::string::npos || stat(fsPath.c_str(), &st) != 0) return nullptr;
    auto bundle = KSMake<KSBundle>();
    bundle->path_ = ks_cast<KSString>(path->copy());
    bundle->listings_ = listings_;
    bundles_.emplace(path->chars(), bundle);
    return bundle;
}

void KSBundleStore::setProgramPath(const std::string& argv0) { programPath_ = argv0; }

void KSBundleStore::revalidateDirectoryListings() { ++listings_->revalidationRound; }

KSRef<KSBundle> KSBundleStore::mainBundle() {
    if (main_) return main_;
    std::string program = programPath_;
    if (program.empty()) {
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::getline(cmdline, program, '\0');
    }
    size_t slash = program.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : program.substr(0, slash);
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) dir = dir == "." ? std::string(cwd) : std::string(cwd) + "/" + dir;
    }
    main_ = bundleWithPath(KSStr(dir).get());
    return main_;
}

void KSBundleStore::setPreferredLanguages(const KSArray* languages) {
    auto& list = listings_->languages;
    list.clear();
    if (!languages) return;
    for (const auto& l : *languages)
        if (const KSString* s = KSString::asString(l.get()); s && s->length()) list.push_back(ks_cast<KSString>(s->copy()));
}

void KSBundleStore::setPreferredLanguagesFromString(const KSString* text) {
    auto names = KSMutableArray::array();
    if (text) {
        std::u16string_view v = text->view();
        size_t start = 0;
        while (start <= v.size()) {
            size_t semi = v.find(u';', start);
            if (semi == v.npos) semi = v.size();
            std::u16string_view item = v.substr(start, semi - start);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            if (!item.empty()) names->addObject(KSStr(item));
            start = semi + 1;
        }
    }
    setPreferredLanguages(names.get());
}

KSRef<KSArray> KSBundleStore::preferredLanguages() const {
    auto out = KSMutableArray::array();
    for (const auto& l : listings_->languages) out->addObject(l);
    return out;
}

// ---- KSBundle ---------------------------------------------------------------------------------

KSRef<KSString> KSBundle::resourceInDirectory(const KSString* directory, const KSString* name,
                                              const KSString* candidate) const {
    std::string dir = directory->UTF8String();
    if (dir.find('\0') != std::string::npos) return nullptr;
    const DirectoryListing& listing = listingFor(*listings_, dir);
    if (listing.version != version_) return nullptr;
    std::u16string_view n = name->view();
    size_t slash = n.find(u'/');
    auto full = KSMutableString::string();
    full->appendString(directory);
    full->append(u'/');
    full->appendString(candidate);
    if (slash == std::u16string_view::npos) {
        if (!listing.names.count(candidate->UTF8String())) return nullptr;
        return full;
    }
    if (!listing.names.count(KSStr(n.substr(0, slash))->UTF8String())) return nullptr;
    if (access(full->UTF8String().c_str(), R_OK) != 0) return nullptr;
    return full;
}

KSRef<KSString> KSBundle::pathForResourceOfType(const KSString* name, const KSString* type) const {
    if (!name || !listings_ || !isSafeRelativePath(name->view())) return nullptr;
    auto candidate = KSRef<const KSString>::retain(name);
    if (type && type->length()) {
        std::u16string ext = type->view().front() == u'.' ? std::u16string() : std::u16string(u".");
        ext += type->view();
        if (!name->hasSuffix(ext)) candidate = KSMake<KSString>(name->chars() + ext);
    }
    for (const auto& language : listings_->languages) {
        auto dir = KSString::format("%@/%@.lproj", path_, language);
        if (auto found = resourceInDirectory(dir.get(), name, candidate.get())) return found;
    }
    return resourceInDirectory(path_.get(), name, candidate.get());
}

KSClass* KSBundle::principalClass() {
    codeLoaded_ = true;
    return nullptr;
}

KSClass* KSBundle::classNamed(const KSString* name) {
    codeLoaded_ = true;
    return name ? KSClassFromString(name->UTF8String()) : nullptr;
}

KSRef<KSString> KSBundle::description() const {
    return KSString::format("KSBundle <%@> (%s)", path_, codeLoaded_ ? "loaded" : "not yet loaded");
}
