#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "server/engine/TargetItem.h"
#include "server/settings/ItemPropertySheetFields.h"

class QCheckBox;
class QLineEdit;

namespace kavo::settings {

// The page "オプション" of the item property sheet: Basic authentication, the item's own proxy and
// the address cache.
class ItemPropertySheetOptionsPage : public QWidget {
    Q_OBJECT

  public:
    explicit ItemPropertySheetOptionsPage(QWidget* parent = nullptr);

    void Open(const engine::TargetItem& item);
    // With the item's own proxy: stores the server and, when there is one, the port into `item`;
    // the message (CP932) that keeps the user on the page, or nullopt.
    std::optional<std::string> Leave(engine::TargetItem& item) const;
    void Apply(engine::TargetItem& item) const;

  private:
    void EnableProxyFields();

    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* useDefaultProxy_ = nullptr;
    fields::ProxyFields proxy_;
    QCheckBox* cacheAddress_ = nullptr;
};

}  // namespace kavo::settings
