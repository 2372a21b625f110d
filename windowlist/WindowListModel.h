#pragma once

// The items of the list control: only a count of its own; each item's text and image come from
// the shared window list when the view asks (owner data).

#include <QAbstractListModel>
#include <QIcon>
#include <QSize>
#include <array>

namespace kavo::windowlist {

class WindowListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit WindowListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Items are added or dropped at the end, so the selection keeps its indices.
    void SetCount(int count);
    void Redraw();
    // Every item's size; an empty size leaves it to the view.
    void SetItemSize(QSize size);

  private:
    int count_ = 0;
    QSize itemSize_;
    std::array<QIcon, 3> images_;
};

// The size of the text buffer the control offers per item, in bytes.
inline constexpr int kItemTextBuffer = 260;

}  // namespace kavo::windowlist
