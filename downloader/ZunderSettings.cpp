/*
 * Reads and writes the downloader's own section of a settings file through the profile functions.
 * The object holds only the file's path, so each getter asks the profile again. A failed write is
 * reported on stderr and not to the caller.
 */
#include "downloader/ZunderSettings.h"

#include <cstdio>

#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"

namespace kavo::downloader {

namespace {
constexpr const char* kSection = "Zunder";
}

bool ZunderSettings::AutoClose() const {
    // A missing key reads as 1, and any number but 0 means on.
    return profile::GetInt(file_, kSection, "AutoClose", 1) != 0;
}

void ZunderSettings::SetAutoClose(bool on) const {
    if (!profile::WriteString(file_, kSection, "AutoClose", on ? "1" : "0")) {
        std::fprintf(stderr, "Zunder: cannot write the AutoClose setting\n");
    }
}

// The settings file holds CP932 text; file names are spelt as the file system spells them.
std::filesystem::path ZunderSettings::Folder() const {
    return std::filesystem::path(text::ToUtf8(profile::GetString(file_, kSection, "Folder", "")));
}

void ZunderSettings::SetFolder(const std::filesystem::path& folder) const {
    if (!profile::WriteString(file_, kSection, "Folder", text::FromUtf8(folder.string()))) {
        std::fprintf(stderr, "Zunder: cannot write the download folder setting\n");
    }
}

}  // namespace kavo::downloader
