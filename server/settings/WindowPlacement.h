#pragma once

#include <QRect>
#include <array>
#include <filesystem>

#include "server/settings/ItemColumns.h"

namespace kavo::settings {

// Where the settings window stands and how wide its columns are: keys X, Y, Width, Height and
// C_NAME ... C_META of section "Oskel" in the general settings file.
struct WindowPlacement {
    QRect rect{20, 20, 580, 215};
    std::array<int, kItemColumnCount> columnWidths{};

    // The stored values; a missing key gives its default.
    [[nodiscard]] static WindowPlacement Read(const std::filesystem::path& settingsFile);
    // Writes every key (a failed write is not reported).
    void Write(const std::filesystem::path& settingsFile) const;
};

}  // namespace kavo::settings
