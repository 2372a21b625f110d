/*
 * Keeps the link between classes and component categories purely as registry keys, with no state
 * in memory. Registering creates the category and a mark below the class, unregistering takes the
 * mark away, and the lookup walks the classes and tests each one for the mark.
 */
#include "platform/browser/band/ComponentCategories.h"

#include "platform/registry/Registry.h"

namespace kavo::browser {

using registry::Hive;
using registry::Key;

namespace {

std::string MarkPath(const com::GUID& clsid) {
    return "CLSID\\" + com::GuidToString(clsid) + "\\Implemented Categories";
}

}  // namespace

com::HRESULT RegisterClassCategory(const com::GUID& clsid, const com::GUID& catid) {
    const Key category =
        Key::Create(Hive::ClassesRoot, "Component Categories\\" + com::GuidToString(catid));
    const Key mark =
        Key::Create(Hive::ClassesRoot, MarkPath(clsid) + "\\" + com::GuidToString(catid));
    return category && mark ? com::S_OK : com::E_FAIL;
}

com::HRESULT UnregisterClassCategory(const com::GUID& clsid, const com::GUID& catid) {
    const Key marks = Key::Open(Hive::ClassesRoot, MarkPath(clsid));
    if (!marks) {
        return com::S_OK;
    }
    const std::string name = com::GuidToString(catid);
    // An absent mark skips the deletion and counts as success; only a mark that exists and cannot
    // be deleted fails.
    if (marks.OpenSubkey(name) && !marks.DeleteTree(name)) {
        return com::E_FAIL;
    }
    // A class marked with two categories keeps this key until the second mark goes, and a stray
    // value keeps it too.
    if (marks.SubkeyNames().empty() && marks.ValueNames().empty() && !marks.DeleteTree()) {
        return com::E_FAIL;
    }
    return com::S_OK;
}

std::vector<com::GUID> ClassesOfCategory(const com::GUID& catid) {
    std::vector<com::GUID> out;
    const Key classes = Key::Open(Hive::ClassesRoot, "CLSID");
    if (!classes) {
        return out;
    }
    const std::string name = "Implemented Categories\\" + com::GuidToString(catid);
    for (const std::string& sub : classes.SubkeyNames()) {
        const std::optional<com::GUID> clsid = com::GuidFromString(sub);
        // Subkeys whose names do not parse as a GUID are skipped.
        if (clsid && classes.OpenSubkey(sub + "\\" + name)) {
            out.push_back(*clsid);
        }
    }
    return out;
}

}  // namespace kavo::browser
