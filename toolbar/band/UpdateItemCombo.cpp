/*
 * Supplies the toolbar's combo box and the routines that put entries and images into it. Opening
 * the drop-down calls the owner's handler first, so the list can be filled at that moment. Items
 * come from a collection, with a parallel vector of addresses; history words come from a COM
 * enumerator. Neither filler clears what is already in the combo.
 */
#include "toolbar/band/UpdateItemCombo.h"

#include <QPainter>
#include <QPixmap>
#include <array>

#include "platform/browser/Window.h"
#include "platform/com/Bstr.h"
#include "platform/com/EnumString.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "resources/icons/Icons.h"

namespace kavo::tovel {

int ItemImageForStatus(std::int32_t status) {
    switch (status) {
        case 0:
            return 1;
        case 4:
        case 5:
            return 2;
        default:
            return 0;
    }
}

QIcon ComboImage(int index) {
    // 0 a page, 1 an updated page, 2 a page that failed, 3 a search word, 4 a script.
    static const QStringView kNames[] = {u"item-page", u"item-updated", u"item-error",
                                         u"item-history", u"item-script"};
    // An index outside 0 to 4 falls back to the page image, so the array is never read out of
    // bounds.
    return icons::Icon(kNames[index >= 0 && index < 5 ? index : 0]);
}

CKavoCombo::CKavoCombo(QWidget* parent) : QComboBox(parent) {
    browser::SetWindowClass(this, QStringLiteral("KAVOCOMBO"));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setIconSize(QSize(kComboImageWidth, kComboImageHeight));
}

void CKavoCombo::showPopup() {
    if (onDropDown_) {
        // Runs before the base class opens the list, so entries the handler adds are already there
        // when it shows.
        onDropDown_();
    }
    QComboBox::showPopup();
}

// Entry i matches urls[i] only if the combo and the vector have the same length on entry, normally
// both empty.
void FillItemEntries(QComboBox& combo, IUpdateItemCollection& items, std::int32_t sortOrder,
                     std::vector<std::string>& urls) {
    IgnoreFailure(items.Sort(sortOrder), "unsorted entries are still the items");
    std::int32_t count = 0;
    if (items.get_Count(&count) != com::S_OK) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        com::ComPtr<IUpdateItem> item;
        com::Bstr name;
        std::int32_t status = 0;
        if (items.get_Item(i, &item) != com::S_OK || !item || item->get_Name(&name) != com::S_OK ||
            item->get_Status(&status) != com::S_OK) {
            // Not added: the URLs of the following entries stay in step with them.
            continue;
        }
        com::Bstr url;
        // On failure the entry stays and an address is still pushed, because skipping the push
        // would shift the addresses of all later entries by one.
        IgnoreFailure(item->get_OpenUrl(&url), "an entry without its address opens nothing");
        combo.addItem(ComboImage(ItemImageForStatus(status)),
                      QString::fromStdU16String(name.Value()));
        urls.push_back(text::WideToAnsi(url.Value()));
    }
}

void FillHistoryEntries(QComboBox& combo, com::IUnknown* history) {
    com::ComPtr<com::IEnumString> words;
    if (history == nullptr ||
        history->QueryInterface(com::IEnumString::iid, words.ReleaseAndGetVoidAddress()) !=
            com::S_OK) {
        return;
    }
    std::array<char16_t*, kHistoryEntriesShown> batch{};
    std::uint32_t fetched = 0;
    const com::HRESULT hr = words->Next(kHistoryEntriesShown, batch.data(), &fetched);
    // Fewer words than asked for gives S_FALSE, which is a success code: with 12 words stored,
    // fetched is 12 and those are shown.
    if (com::FAILED(hr)) {
        return;
    }
    for (std::uint32_t i = 0; i < fetched && i < kHistoryEntriesShown; ++i) {
        const std::u16string word =
            batch[i] != nullptr ? std::u16string(batch[i]) : std::u16string();
        // IEnumString hands ownership of each string to the caller, so it is freed once copied.
        com::CoTaskMemFree(batch[i]);
        combo.addItem(ComboImage(3),
                      QString::fromStdU16String(text::AnsiToWide(text::WideToAnsi(word))));
    }
}

}  // namespace kavo::tovel
