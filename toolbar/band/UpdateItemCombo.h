#pragma once

// The combo box of the toolbar ("KAVOCOMBO") and its items-mode list of watched pages.

#include <QComboBox>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/IUpdateItemCollection.h"

namespace kavo::tovel {

inline constexpr int kComboImageWidth = 16;
inline constexpr int kComboImageHeight = 15;
inline constexpr int kComboDropDownHeight = 200;

// The entry image of an update item's Status: 1 updated (0), 2 time-out or error (4, 5), else 0.
int ItemImageForStatus(std::int32_t status);
// Images 0..4: item, updated item, failed item, search history, script.
QIcon ComboImage(int index);

// A combo box that tells its owner before its drop-down list opens (the list is filled then).
class CKavoCombo final : public QComboBox {
    Q_OBJECT

  public:
    explicit CKavoCombo(QWidget* parent);
    void SetDropDownHandler(std::function<void()> handler) { onDropDown_ = std::move(handler); }
    void showPopup() override;

  private:
    std::function<void()> onDropDown_;
};

// Adds one entry per element of `items` after sorting it by `sortOrder` (name and status image)
// and, for each entry added, its OpenUrl (CP932) to `urls`, so that entry i opens urls[i].
void FillItemEntries(QComboBox& combo, IUpdateItemCollection& items, std::int32_t sortOrder,
                     std::vector<std::string>& urls);

inline constexpr std::uint32_t kHistoryEntriesShown = 30;
// Adds the first kHistoryEntriesShown words of a search-history enumerator (an IEnumString),
// as the system code page shows them.
void FillHistoryEntries(QComboBox& combo, com::IUnknown* history);

}  // namespace kavo::tovel
