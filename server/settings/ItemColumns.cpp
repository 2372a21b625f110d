/*
 * Makes the texts of the item list's cells and puts the list in order by a column. The two paths
 * are separate: CellText() formats an item for display, while SortItems() compares the stored
 * values through NumberKey() or TextKey(), so rows with the same text need not end up together.
 * Dates are held in UTC and shifted only for display, which leaves the order independent of the
 * local offset.
 */
#include "server/settings/ItemColumns.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/text/MbcsString.h"
#include "server/engine/ItemList.h"
#include "server/engine/TargetItem.h"

namespace kavo::settings {
namespace {

using engine::CalendarTime;
using engine::ItemStatus;
using engine::TargetItem;

// Sorts before every date that is set, and is also the mark by which NextCheckInstant() recognises
// an item never checked.
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();

// Five ints of at most 11 characters and four separators take 59 bytes, so the buffer holds even
// wildly out-of-range fields.
std::string DateText(const CalendarTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute);
    return buffer;
}

// A date that cannot be converted (out of range in the data file) is shown as stored.
std::string ShiftedDateText(const CalendarTime& time, std::int64_t seconds) {
    return DateText(engine::AddSeconds(time, seconds).value_or(time));
}

// The order of the tests decides the text: an unchecked item gives "ASAP" even with interval 0,
// and an updated one gives "----" whatever its interval.
std::string NextCheckText(const TargetItem& item, std::int32_t utcOffsetSeconds) {
    if (item.status == ItemStatus::Unchecked) {
        return "ASAP";
    }
    if (item.interval == 0 || item.status == ItemStatus::Updated) {
        return "----";
    }
    // An errorCount of 2 still shows a date; from 3 on the cell shows "xxxx".
    if ((item.status == ItemStatus::TimedOut || item.status == ItemStatus::Error) &&
        item.errorCount > 2) {
        return "xxxx";
    }
    if (!engine::IsSet(item.lastCheck)) {
        return "ASAP";
    }
    // The interval is in minutes and is widened before the multiplication so the product cannot
    // wrap at 32 bits. Example: last check 10:00 UTC, interval 90, offset 32400: 32400 + 5400 =
    // 37800 seconds, shown as 20:30.
    return ShiftedDateText(item.lastCheck,
                           utcOffsetSeconds + static_cast<std::int64_t>(item.interval) * 60);
}

// Each letter has a fixed place, with a dash when it is off. Modified-since and digest without a
// filter give "T-D-- " followed by the address.
std::string CheckMethodText(const TargetItem& item) {
    const std::uint16_t methods = item.checkState.checkMethods;
    std::string text;
    text += (methods & engine::kCheckModifiedSince) ? 'T' : '-';
    text += (methods & engine::kCheckContentLength) ? 'S' : '-';
    text += (methods & engine::kCheckDigest) ? 'D' : '-';
    text += (methods & engine::kCheckMetaTag) ? 'M' : '-';
    text += item.checkState.filterFlags != 0 ? 'F' : '-';
    text += ' ';
    text += item.targetUrl;
    return text;
}

std::string DateOrDashes(const CalendarTime& time, std::int32_t utcOffsetSeconds) {
    return engine::IsSet(time) ? LocalDateText(time, utcOffsetSeconds) : "----";
}

// Cuts to what the cell buffer holds, never inside a double-byte character.
std::string FitCell(std::string text) {
    // One byte is kept for the terminating zero: 259 of 260.
    const std::size_t room = kCellBufferBytes - 1;
    if (text.size() <= room) {
        return text;
    }
    // The walk starts at the front because a CP932 trail byte can look like a lead byte, so a
    // boundary cannot be told from the cut alone. With 258 single bytes and then a double-byte
    // character, 258 + 2 exceeds 259 and the text ends at 258.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = text::CharLength(text, end);
        if (end + length > room) {
            break;
        }
        end += length;
    }
    text.resize(end);
    return text;
}

// An instant for ordering: seconds of the clock, never set earliest. A stored date the calendar
// cannot convert keeps its field order by falling back to a field-wise count.
std::int64_t Instant(const CalendarTime& time) {
    if (!engine::IsSet(time)) {
        return kEarliest;
    }
    if (std::optional<std::int64_t> seconds = engine::ToEpochSeconds(time)) {
        return *seconds;
    }
    // The factors 13 and 32 exceed the largest month and day, so a day cannot outweigh a month: 31
    // January counts 1 * 32 + 31 = 63, 1 February 2 * 32 + 1 = 65. The constant subtracted is the
    // same for all dates and leaves their order alone.
    return ((((static_cast<std::int64_t>(time.year) * 13 + time.month) * 32 + time.day) * 24 +
             time.hour) *
                60 +
            time.minute) *
               60 +
           time.second - 62135596800LL;
}

// Uses only the last check and the interval, not the status, so rows shown as "----" or "xxxx"
// still sort by the time this gives. Items never checked come first, ordered among themselves by
// interval.
std::int64_t NextCheckInstant(const TargetItem& item) {
    const std::int64_t last = Instant(item.lastCheck);
    // Far below any real instant, with room left for the interval.
    const std::int64_t base = last == kEarliest ? kEarliest / 2 : last;
    return base + static_cast<std::int64_t>(item.interval) * 60;
}

std::int64_t NumberKey(const TargetItem& item, ItemColumn column) {
    switch (column) {
        case ItemColumn::Level:
            return item.level;
        case ItemColumn::Status:
            return static_cast<std::int32_t>(item.status);
        case ItemColumn::NextCheck:
            return NextCheckInstant(item);
        case ItemColumn::LastOpened:
            return Instant(item.checkState.lastOpened);
        case ItemColumn::LastModified:
            return Instant(item.checkState.lastModified);
        case ItemColumn::FileSize:
            // Through the unsigned cast -1 becomes 4294967295, which the 64-bit key holds as a
            // positive number.
            return static_cast<std::uint32_t>(item.checkState.size);
        default:
            return 0;
    }
}

// Points into the item itself, so sorting copies no text, and the item must live as long as the
// key. The check method column sorts by address alone, ignoring the letters in front of it.
const std::string* TextKey(const TargetItem& item, ItemColumn column) {
    switch (column) {
        case ItemColumn::Name:
            return &item.name;
        case ItemColumn::ShortName:
            return &item.shortName;
        case ItemColumn::CheckMethod:
            return &item.targetUrl;
        case ItemColumn::MetaTag:
            return &item.checkState.metaText;
        default:
            return nullptr;
    }
}

// Takes each key once, sorts the pairs and then replaces the list's contents in one step.
template <typename Key, typename KeyOf>
void SortByKey(engine::ItemList& items, bool ascending, KeyOf keyOf) {
    std::vector<std::pair<Key, engine::TargetItemRef>> keyed;
    keyed.reserve(items.size());
    for (const engine::TargetItemRef& item : items) {
        keyed.emplace_back(keyOf(*item), item);
    }
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        // The operands are swapped instead of the result being reversed, so equal keys keep their
        // present order in this direction too: 2a, 1, 2b becomes 2a, 2b, 1.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return b.first < a.first; });
    }
    std::vector<engine::TargetItemRef> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, item] : keyed) {
        sorted.push_back(std::move(item));
    }
    items.ReplaceAll(std::move(sorted));
}

}  // namespace

// A row's position is its ItemColumn value, and the list model indexes by it, so the enum, this
// table and kItemColumnCount must change together.
const std::array<ItemColumnInfo, kItemColumnCount>& ItemColumns() {
    static const std::array<ItemColumnInfo, kItemColumnCount> columns = {{
        {u"名前", ColumnAlign::Left, "C_NAME", 200},
        {u"短縮名", ColumnAlign::Left, "C_SNAME", 70},
        {u"重要度", ColumnAlign::Centre, "C_LEVEL", 50},
        {u"状態", ColumnAlign::Centre, "C_STATUS", 70},
        {u"次回チェック", ColumnAlign::Centre, "C_NTIME", 110},
        {u"チェック方法", ColumnAlign::Left, "C_HOWTO", 230},
        {u"最終閲覧日", ColumnAlign::Centre, "C_LOPEN", 110},
        {u"更新日", ColumnAlign::Centre, "C_LMODIFIED", 110},
        {u"FileSize", ColumnAlign::Right, "C_FSIZE", 50},
        {u"MetaTag", ColumnAlign::Left, "C_META", 200},
    }};
    return columns;
}

std::string LocalDateText(const CalendarTime& utc, std::int32_t utcOffsetSeconds) {
    return ShiftedDateText(utc, utcOffsetSeconds);
}

std::string CellText(const TargetItem& item, ItemColumn column, std::int32_t utcOffsetSeconds) {
    switch (column) {
        case ItemColumn::Name:
            return FitCell(item.name);
        case ItemColumn::ShortName:
            return FitCell(item.shortName);
        case ItemColumn::Level:
            return std::string(engine::LevelText(item.level));
        case ItemColumn::Status:
            return std::string(engine::ItemStatusText(item.status));
        case ItemColumn::NextCheck:
            return NextCheckText(item, utcOffsetSeconds);
        case ItemColumn::CheckMethod:
            return FitCell(CheckMethodText(item));
        case ItemColumn::LastOpened:
            return DateOrDashes(item.checkState.lastOpened, utcOffsetSeconds);
        case ItemColumn::LastModified:
            return DateOrDashes(item.checkState.lastModified, utcOffsetSeconds);
        case ItemColumn::FileSize:
            return item.checkState.size == -1 ? std::string("----")
                                              : std::to_string(item.checkState.size);
        case ItemColumn::MetaTag:
            return FitCell(item.checkState.metaText);
    }
    return {};
}

void SortItems(engine::ItemList& items, ItemColumn column, bool ascending) {
    // These must be exactly the columns for which TextKey() returns a string, since its result is
    // dereferenced without a test.
    const bool textKey = column == ItemColumn::Name || column == ItemColumn::ShortName ||
                         column == ItemColumn::CheckMethod || column == ItemColumn::MetaTag;
    if (textKey) {
        SortByKey<std::string_view>(items, ascending, [column](const TargetItem& item) {
            return std::string_view(*TextKey(item, column));
        });
    } else {
        SortByKey<std::int64_t>(
            items, ascending, [column](const TargetItem& item) { return NumberKey(item, column); });
    }
}

}  // namespace kavo::settings
