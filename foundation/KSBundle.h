#pragma once
// A directory treated as a unit of resources. Bundles come from a store (KSBundleStore), which
// shares them per path text and keeps the directory listings that resource lookup reads: a
// directory is listed once, the first time it is examined, so entries added to it later are
// not found, unless the listings are revalidated (as a host does after each request while it
// does not cache pages, so that a page added during development is found at once). A host's
// bundles and listings live as long as its runtime (PVRuntime), which is the process.

#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"
#include "foundation/KSString.h"

class KSArray;
struct KSBundleListings;

class KSBundle : public KSObject {
    KS_DECLARE_CLASS(KSBundle, KSObject)
public:
    KSBundle() = default;

    // "bundleWithPath:", "mainBundle", "preferredLanguages": those of the host runtime's store
    // (PVRuntime), for whoever is handed no store, as scripts are.
    static KSRef<KSBundle> bundleWithPath(const KSString* path);
    static KSRef<KSBundle> mainBundle();
    static KSRef<KSArray> preferredLanguages();

    KSRef<KSString> bundlePath() const { return path_; }
    // Directories whose "version" file disagrees with this number hold nothing for the bundle.
    int version() const { return version_; }
    void setVersion(int version) { version_ = version; }

    // The full path of resource `name` with extension `type` (none or empty for no extension),
    // or none. A name without "/" is answered from the cached listing alone, without touching
    // the file system; a name with "/" must start with a listed entry and name a readable file.
    KSRef<KSString> pathForResourceOfType(const KSString* name, const KSString* type) const;

    // Classes are compiled into the program, so a bundle answers the class of that name from
    // the object model; there is no principal class.
    KSClass* principalClass();
    KSClass* classNamed(const KSString* name);

    // "KSBundle <path> (loaded|not yet loaded)".
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<KSBundle>& c);

private:
    friend class KSBundleStore;
    KSRef<KSString> resourceInDirectory(const KSString* directory, const KSString* name,
                                        const KSString* candidate) const;

    KSRef<KSString> path_;
    int version_ = 0;
    bool codeLoaded_ = false;
    // The listings and languages of the store that made the bundle (none for one made
    // otherwise, which finds nothing); shared, so that the bundle may outlive its store.
    std::shared_ptr<KSBundleListings> listings_;
};

// The bundles of one runtime, shared per path text, with the directory listings they read and
// the languages searched first.
class KSBundleStore {
public:
    KSBundleStore();
    ~KSBundleStore();
    KSBundleStore(const KSBundleStore&) = delete;
    KSBundleStore& operator=(const KSBundleStore&) = delete;

    // The same bundle for the same path text; none when nothing exists at the path (symbolic
    // links followed).
    KSRef<KSBundle> bundleWithPath(const KSString* path);
    // The bundle of the directory holding the program (its first command-line argument; a
    // relative one is taken against the working directory of the first call).
    KSRef<KSBundle> mainBundle();
    // The program path mainBundle uses; hosts call it from main() before the first lookup. When
    // never set, the process's own first argument is used.
    void setProgramPath(const std::string& argv0);
    // Each cached listing is compared once more with its directory (by modification time, one
    // stat) before its next use, and read again when the directory changed.
    void revalidateDirectoryListings();

    // Languages whose "<name>.lproj" subdirectories are searched first, in order. None
    // configured (the default) means no language directory is searched.
    void setPreferredLanguages(const KSArray* languages);
    // The configuration-file form: names separated by ";", each trimmed of blanks and tabs.
    void setPreferredLanguagesFromString(const KSString* list);
    KSRef<KSArray> preferredLanguages() const;

private:
    std::shared_ptr<KSBundleListings> listings_;
    std::unordered_map<std::u16string, KSRef<KSBundle>> bundles_;
    std::string programPath_;
    KSRef<KSBundle> main_;
};
