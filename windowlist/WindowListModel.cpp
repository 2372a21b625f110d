/*
 * Keeps a row count, one common item size and three icons, and looks up the rest in WindowList on
 * each title or icon request. Nothing here observes that list: SetCount() tells the view about a
 * new length, and Redraw() makes it ask again for changed content.
 */
#include "windowlist/WindowListModel.h"

#include "platform/text/AnsiText.h"
#include "resources/icons/Icons.h"
#include "windowlist/WindowList.h"

namespace kavo::windowlist {

WindowListModel::WindowListModel(QObject* parent) : QAbstractListModel(parent) {
    // data() uses the ImageKind value as the index, so this order must match that enum.
    images_[0] = icons::Icon(u"window-loading");
    images_[1] = icons::Icon(u"window-loaded");
    images_[2] = icons::Icon(u"window-active");
}

int WindowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant WindowListModel::data(const QModelIndex& index, int role) const {
    if (index.isValid() && role == Qt::SizeHintRole && itemSize_.isValid()) {
        return itemSize_;
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole)) {
        return {};
    }
    const DisplayInfo info = WindowList::Instance().Display(index.row(), kItemTextBuffer - 2);
    if (role == Qt::DisplayRole) {
        return text::AnsiToQString(info.title);
    }
    if (info.image == ImageKind::None) {
        return {};
    }
    return images_[static_cast<std::size_t>(info.image)];
}

void WindowListModel::SetCount(int count) {
    count = std::max(count, 0);
    // Row ranges are inclusive: growing from 3 to 5 announces rows 3 to 4, as does shrinking from
    // 5 to 3.
    if (count > count_) {
        beginInsertRows({}, count_, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < count_) {
        beginRemoveRows({}, count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
}

void WindowListModel::SetItemSize(QSize size) {
    if (size != itemSize_) {
        // A new size is a new layout for the view, not only a repaint.
        Q_EMIT layoutAboutToBeChanged();
        itemSize_ = size;
        Q_EMIT layoutChanged();
    }
}

void WindowListModel::Redraw() {
    // With no rows, index(count_ - 1) would be an invalid index.
    if (count_ > 0) {
        Q_EMIT dataChanged(index(0), index(count_ - 1));
    }
}

}  // namespace kavo::windowlist
