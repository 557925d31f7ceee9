#pragma once
// A directory treated as a unit of resources. Bundles are shared per path text and live until
// the process ends, as does the process-wide cache of directory listings that resource lookup
// reads: a directory is listed once, the first time it is examined, so entries added to it
// later are not found, unless the listings are revalidated (as a host does after each request
// while it does not cache pages, so that a page added during development is found at once).

#include <string>
#include <vector>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSArray;
class KSString;

class KSBundle : public KSObject {
    KS_DECLARE_CLASS(KSBundle, KSObject)
public:
    KSBundle() = default;

    // The same bundle for the same path text; none when nothing exists at the path (symbolic
    // links followed).
    static KSRef<KSBundle> bundleWithPath(const KSString* path);
    // The bundle of the directory holding the program (its first command-line argument; a
    // relative one is taken against the working directory of the first call).
    static KSRef<KSBundle> mainBundle();
    // The program path mainBundle uses; hosts call it from main() before the first lookup. When
    // never set, the process's own first argument is used.
    static void setProgramPath(const std::string& argv0);
    // Each cached listing is compared once more with its directory (by modification time, one
    // stat) before its next use, and read again when the directory changed.
    static void revalidateDirectoryListings();

    // Languages whose "<name>.lproj" subdirectories are searched first, in order. None
    // configured (the default) means no language directory is searched.
    static void setPreferredLanguages(const KSArray* languages);
    // The configuration-file form: names separated by ";", each trimmed of blanks and tabs.
    static void setPreferredLanguagesFromString(const KSString* list);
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
    KSRef<KSString> resourceInDirectory(const KSString* directory, const KSString* name,
                                        const KSString* candidate) const;

    KSRef<KSString> path_;
    int version_ = 0;
    bool codeLoaded_ = false;
};
