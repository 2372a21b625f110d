/*
 * Presents the item list to a Qt view as a table, making each text and tool tip on request. The
 * row count is the model's own, so whoever changes the list must call SetRowCount() when its
 * length changes and Redraw() when its contents or order do. The list is held by reference and
 * must outlive the model.
 */
#include "server/settings/ItemListModel.h"

#include "platform/text/AnsiText.h"
#include "server/engine/ItemList.h"
#include "server/settings/ItemColumns.h"

namespace kavo::settings {
namespace {

// AlignCenter centres both ways, while left and right need AlignVCenter added.
Qt::Alignment AlignmentOf(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::Centre:
            return Qt::AlignCenter;
        case ColumnAlign::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case ColumnAlign::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

ItemListModel::ItemListModel(const engine::ItemList& items, std::function<std::int32_t()> utcOffset,
                             QObject* parent)
    : QAbstractTableModel(parent), items_(items), utcOffset_(std::move(utcOffset)) {
    // Asked here as well so that cells drawn before the first Redraw() have an offset; without a
    // function the dates stay in UTC.
    offset_ = utcOffset_ ? utcOffset_() : 0;
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    // A cell has no children; a count under a valid parent would turn the table into a tree.
    return parent.isValid() ? 0 : rows_;
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kItemColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= kItemColumnCount) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(AlignmentOf(ItemColumns()[index.column()].align));
    }
    const auto row = static_cast<std::size_t>(index.row());
    // A row past the end fails this test and falls to the role test below, which gives no tool
    // tip.
    if (role == Qt::ToolTipRole && index.column() == static_cast<int>(ItemColumn::Status) &&
        row < items_.size()) {
        // Why the last check ended with this status.
        const std::string reason = engine::ReasonText(items_[row]->reason);
        return reason.empty() ? QVariant() : QVariant(text::AnsiToQString(reason));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    // Reached when the list has become shorter and SetRowCount() has not been called yet.
    if (row >= items_.size()) {
        return QString();
    }
    return text::AnsiToQString(
        CellText(*items_[row], static_cast<ItemColumn>(index.column()), offset_));
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kItemColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const ItemColumnInfo& column = ItemColumns()[section];
    if (role == Qt::DisplayRole) {
        return QString::fromUtf16(column.header.data(),
                                  static_cast<qsizetype>(column.header.size()));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(AlignmentOf(column.align));
    }
    return {};
}

void ItemListModel::SetRowCount(int count) {
    count = std::max(count, 0);
    if (count > rows_) {
        // Qt wants the first and last row inclusive, and rows_ must change between the begin and
        // end calls. Going from 3 to 5 announces rows 3 to 4 as added; going back announces the
        // same two as removed.
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
}

void ItemListModel::Redraw() {
    offset_ = utcOffset_ ? utcOffset_() : 0;
    // Without rows there is no valid index to name as a corner of the changed range.
    if (rows_ > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, kItemColumnCount - 1), {Qt::DisplayRole});
    }
}

}  // namespace kavo::settings
