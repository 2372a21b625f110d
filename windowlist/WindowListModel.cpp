#include "windowlist/WindowListModel.h"

#include <QPainter>
#include <QPixmap>

#include "platform/text/AnsiText.h"
#include "windowlist/WindowList.h"

namespace kavo::windowlist {
namespace {

// 16x16 on white: a grey page while loading, a blue page when loaded, an orange tab when active.
QIcon MakeImage(const QColor& color, bool tab) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(color.darker(150));
    painter.setBrush(color);
    if (tab) {
        painter.drawRoundedRect(QRect(1, 3, 13, 10), 3, 3);
    } else {
        painter.drawRect(QRect(3, 1, 9, 13));
        painter.drawLine(5, 5, 10, 5);
        painter.drawLine(5, 8, 10, 8);
    }
    return QIcon(pixmap);
}

}  // namespace

WindowListModel::WindowListModel(QObject* parent) : QAbstractListModel(parent) {
    images_[0] = MakeImage(QColor(0xB0, 0xB0, 0xB0), false);
    images_[1] = MakeImage(QColor(0x4A, 0x86, 0xE8), false);
    images_[2] = MakeImage(QColor(0xF0, 0x90, 0x20), true);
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
    if (count_ > 0) {
        Q_EMIT dataChanged(index(0), index(count_ - 1));
    }
}

}  // namespace kavo::windowlist
