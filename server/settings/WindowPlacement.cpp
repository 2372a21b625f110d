/*
 * Loads and saves the settings window's rectangle and column widths as integers in one section of
 * the settings file. Read and Write have to use the same key names, or a saved value would come
 * back as its default; for the columns both take the names from ItemColumns().
 */
#include "server/settings/WindowPlacement.h"

#include "platform/com/IgnoreFailure.h"
#include "platform/profile/Profile.h"
#include "server/engine/OskelSettings.h"

namespace kavo::settings {

namespace {
const std::string kSection = engine::OskelSettings::kSection;
}

WindowPlacement WindowPlacement::Read(const std::filesystem::path& file) {
    WindowPlacement placement;
    placement.rect =
        QRect(profile::GetInt(file, kSection, "X", 20), profile::GetInt(file, kSection, "Y", 20),
              profile::GetInt(file, kSection, "Width", 580),
              profile::GetInt(file, kSection, "Height", 215));
    for (int i = 0; i < kItemColumnCount; ++i) {
        const ItemColumnInfo& column = ItemColumns()[i];
        // Index i ties a width to its column, but the file stores it under the column's key, so
        // stored widths survive a reordering of the table.
        placement.columnWidths[i] =
            profile::GetInt(file, kSection, column.widthKey, column.defaultWidth);
    }
    return placement;
}

void WindowPlacement::Write(const std::filesystem::path& file) const {
    constexpr const char* kLastPlace = "the window opens where it was last saved";
    // Each key is written on its own, so after a partial failure the file can hold new values
    // beside old ones.
    IgnoreFailure(profile::WriteInt(file, kSection, "X", rect.x()), kLastPlace);
    IgnoreFailure(profile::WriteInt(file, kSection, "Y", rect.y()), kLastPlace);
    IgnoreFailure(profile::WriteInt(file, kSection, "Width", rect.width()), kLastPlace);
    IgnoreFailure(profile::WriteInt(file, kSection, "Height", rect.height()), kLastPlace);
    for (int i = 0; i < kItemColumnCount; ++i) {
        IgnoreFailure(profile::WriteInt(file, kSection, ItemColumns()[i].widthKey, columnWidths[i]),
                      kLastPlace);
    }
}

}  // namespace kavo::settings
