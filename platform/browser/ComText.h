#pragma once

#include <QString>

#include "platform/com/Bstr.h"

namespace kavo::browser {

// Text at the COM boundary is UTF-16 in both worlds; these only change the container.
inline QString ToQString(const com::Bstr& s) {
    return QString::fromUtf16(s.Value().data(), static_cast<qsizetype>(s.Length()));
}

inline com::Bstr ToBstr(const QString& s) {
    return com::Bstr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                                    static_cast<std::size_t>(s.size())));
}

}  // namespace kavo::browser
