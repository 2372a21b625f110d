#pragma once

// Component categories of classes, as the browser finds explorer bars by them: a class belongs to
// a category when HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid} exists.

#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Hresult.h"

namespace kavo::browser {

// Registers the category itself (HKCR\Component Categories\{catid}, "409" = description when
// given) and marks the class as implementing it. E_FAIL when the registry cannot be written.
[[nodiscard]] com::HRESULT RegisterClassCategory(const com::GUID& clsid, const com::GUID& catid);
// Removes the mark (and the class's "Implemented Categories" key when it is left empty); S_OK
// when the mark was absent.
com::HRESULT UnregisterClassCategory(const com::GUID& clsid, const com::GUID& catid);

// The registered classes that implement the category, in registry order.
std::vector<com::GUID> ClassesOfCategory(const com::GUID& catid);

}  // namespace kavo::browser
