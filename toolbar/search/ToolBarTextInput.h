#pragma once

// What the toolbar window does with text: the combo box's Enter (KM_OPENTEXT) and its keys, a
// text or link dropped onto the box, the quick-search hot key and the other shortcuts of the page,
// the words of a result page, and the engine analysis of the next navigation. One per toolbar
// window, a child object of it.

#include <QObject>
#include <cstdint>
#include <string>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/Variant.h"
#include "toolbar/search/ComboKeys.h"
#include "toolbar/search/QueryDispatch.h"
#include "toolbar/search/SearchShortcuts.h"

class QComboBox;

namespace kavo::tovel {
class CKavoToolBar;
}

namespace kavo::search {

class CSearchBar;

// The longest combo box text a submission takes, in bytes.
inline constexpr std::size_t kMaxSubmittedBytes = 1999;

class ToolBarTextInput final : public QObject {
    Q_OBJECT

  public:
    ToolBarTextInput(tovel::CKavoToolBar& toolbar, CSearchBar& bar, ShortcutSettings shortcuts);

    // The toolbar's input part, or null when it has none.
    static ToolBarTextInput* Of(const tovel::CKavoToolBar& toolbar);

    // KM_OPENTEXT: the combo box text in `mode` (kQueryInWindow, kQueryInNewWindow, kQueryScript).
    void OpenText(int mode);
    // The band's TranslateAcceleratorIO: true when the combo box took the key.
    bool TranslateKey(const browser::MSG& msg);
    // KM_CONTENT_KEYUP and KM_CONTENT_KEYDOWN.
    void ContentKey(std::uint32_t message, std::uint32_t key);
    // The quick-search dialog, then its text in the box and through the dispatch.
    void OpenQuickSearch();

    // Every NavigateComplete2 (top frame and inner frames): a result page's words come into the
    // box and the word buttons.
    void NavigateComplete(const std::u16string& url);
    // Every BeforeNavigate2, before anything else is done for it.
    void BeforeNavigate(const std::u16string& url, const com::Variant& postData);

    // The dispatch this toolbar runs: its bar, Navigate, user-click flag, and the checker's item
    // lookup and search history when a checker is connected.
    QueryDispatchTarget Target() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QComboBox* Combo() const;
    void Submit(std::string text, int mode);

    tovel::CKavoToolBar& toolbar_;
    CSearchBar& bar_;
    ComboKeys keys_;
    SearchShortcuts shortcuts_;
};

}  // namespace kavo::search
