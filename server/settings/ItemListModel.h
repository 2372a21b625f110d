#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>

namespace kavo::engine {
class ItemList;
}

namespace kavo::settings {

// The settings window's item list as a virtual list: the model holds only its row count, and each
// cell's text is made from row i's item of the ItemList when the view asks for it. Like the list
// control it stands for, the row count changes only when told (SetRowCount); a row past the end
// of the list shows empty cells.
class ItemListModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    // `utcOffset` gives local time minus UTC for the dates shown; it is asked once per redraw.
    ItemListModel(const engine::ItemList& items, std::function<std::int32_t()> utcOffset,
                  QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Sets the number of rows; rows are added or taken away at the end, so the selection marks
    // of the other rows stay where they are.
    void SetRowCount(int count);
    // Every cell is asked for again.
    void Redraw();

  private:
    const engine::ItemList& items_;
    std::function<std::int32_t()> utcOffset_;
    std::int32_t offset_ = 0;
    int rows_ = 0;
};

}  // namespace kavo::settings
