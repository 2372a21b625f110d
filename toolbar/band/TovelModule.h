#pragma once

// Process-wide state of the library: the count of live objects and locks that DllCanUnloadNow
// answers from, and the set-up done once when the library is loaded.

#include "platform/com/ClassFactory.h"

namespace kavo::common {
class UserFolder;
}

namespace kavo::tovel {

com::ModuleCount& TovelModule();

// The per-user folder the toolbars prepare and read their settings from: the process's own
// (beside the library) unless one was set, as tests do with a program folder of their own.
common::UserFolder& TovelUserFolder();
// Null goes back to the process's own; the folder must outlive its use.
void SetTovelUserFolder(common::UserFolder* folder);

// The creators of the library's other classes (the script object, the document sink, the
// search hook), set by their parts when the library is loaded; DllGetClassObject serves them.
using ClassCreator = com::ComPtr<com::IUnknown> (*)();
void SetClassCreator(const com::GUID& clsid, ClassCreator creator);
// Null when no part provides the class.
ClassCreator ClassCreatorOf(const com::GUID& clsid);

// Prepares the per-user settings folder once per process (a failure is ignored here: the
// toolbar's creation reports it).
void AttachProcess();

}  // namespace kavo::tovel
