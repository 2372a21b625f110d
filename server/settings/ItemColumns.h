#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/engine/CalendarTime.h"

namespace kavo::engine {
class ItemList;
struct TargetItem;
}  // namespace kavo::engine

namespace kavo::settings {

// The ten columns of the settings window's item list, in order.
enum class ItemColumn : int {
    Name = 0,
    ShortName,
    Level,
    Status,
    NextCheck,
    CheckMethod,
    LastOpened,
    LastModified,
    FileSize,
    MetaTag,
};
inline constexpr int kItemColumnCount = 10;

enum class ColumnAlign { Left, Centre, Right };

struct ItemColumnInfo {
    std::u16string_view header;
    ColumnAlign align;
    const char* widthKey;  // key of section "Oskel" that keeps the column's width
    int defaultWidth;      // pixels
};

[[nodiscard]] const std::array<ItemColumnInfo, kItemColumnCount>& ItemColumns();

// The list control's text buffer: a cell shows at most this many bytes less one.
inline constexpr std::size_t kCellBufferBytes = 260;

// The text of one cell (CP932), cut to fit the cell buffer. `utcOffsetSeconds` is local time
// minus UTC for the dates shown.
[[nodiscard]] std::string CellText(const engine::TargetItem& item, ItemColumn column,
                                   std::int32_t utcOffsetSeconds);

// "%04d/%02d/%02d %02d:%02d" of a UTC time shown in local time.
[[nodiscard]] std::string LocalDateText(const engine::CalendarTime& utc,
                                        std::int32_t utcOffsetSeconds);

// Sorts the items by the column's key: ascending (stable) or descending. Texts compare as
// unsigned bytes, a prefix first; dates as instants with a date never set earliest; the file
// size as an unsigned 32-bit number, so that the unknown size -1 is the largest.
void SortItems(engine::ItemList& items, ItemColumn column, bool ascending);

}  // namespace kavo::settings
