#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "server/engine/TargetItem.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kavo::settings {

// Filter modes of the main page's list, in list order.
enum class FilterMode { None = 0, DeleteMatches = 1, ExtractMatches = 2, RemoveTags = 3 };

// The mode the list shows for stored filter flags.
[[nodiscard]] FilterMode FilterModeFromFlags(std::uint16_t flags);
// The flags a mode writes, with the two check boxes' flags (ignored for FilterMode::None).
[[nodiscard]] std::uint16_t FilterFlagsFor(FilterMode mode, bool ignoreCase, bool multiple);

inline constexpr const char* kTagPattern = "<.+?>";

// The page "メイン" of the item property sheet: name, URLs, importance, check methods, interval
// and content filter.
class ItemPropertySheetMainPage : public QWidget {
    Q_OBJECT

  public:
    explicit ItemPropertySheetMainPage(QWidget* parent = nullptr);

    void Open(const engine::TargetItem& item);
    // Stores the name, the target URL and (with a filter) the pattern into `item`; the message
    // (CP932) that keeps the user on the page, or nullopt when it may be left.
    std::optional<std::string> Leave(engine::TargetItem& item) const;
    void Apply(engine::TargetItem& item) const;

  private:
    void FilterModePicked(int index);
    void EnableFilterControls(FilterMode mode);

    QLineEdit* name_ = nullptr;
    QLineEdit* shortName_ = nullptr;
    QComboBox* level_ = nullptr;
    QLineEdit* targetUrl_ = nullptr;
    QLineEdit* openUrl_ = nullptr;
    QCheckBox* modifiedSince_ = nullptr;
    QCheckBox* contentLength_ = nullptr;
    QCheckBox* digest_ = nullptr;
    QCheckBox* metaTag_ = nullptr;
    QLineEdit* hours_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QComboBox* filterMode_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QCheckBox* multiple_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    // Why the item's last check ended as it did; hidden for an item never checked.
    QLabel* reason_ = nullptr;
};

}  // namespace kavo::settings
