#pragma once

// The bar window of one Lirra object: a child of the bar's site window, filled by the list
// control ("ATLCBLISTVIEW", id 121) that shows the shared window list. It follows its browser's
// events, registers its window in the list, hooks the page window for the switching keys and
// answers the bar messages of the other windows.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "windowlist/BarMessages.h"

class QListView;

namespace kavo::windowlist {

class WindowListModel;

inline constexpr int kListControlId = 121;
inline const QString kListControlClass = QStringLiteral("ATLCBLISTVIEW");
inline const QString kBarWindowClass = QStringLiteral("PellisBarWindow");
inline constexpr int kRegistrationTimer = 162;
inline constexpr int kPageHookTimer = 164;

class LirraBar final : public QWidget, public BarMessageTarget {
    Q_OBJECT
  public:
    explicit LirraBar(QWidget* siteWindow);
    ~LirraBar() override;

    WindowHandle Handle() { return browser::HandleOf(this); }
    QListView* List() const { return list_; }

    // Keeps the browser (releasing a previous one), connects to its events and starts the
    // registration and page hook timers. Null detaches only.
    void Attach(browser::IWebBrowser2* browser);
    void Detach();

    void OnBarMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // The selected items, in ascending order.
    std::vector<int> SelectedItems() const;
    // Leaves list mode (when this window is listed) and brings the window back in place.
    void EndListModeHere();
    // The browser keeps a hidden bar object and shows it again: the window is listed afresh
    // (the list may have been emptied meanwhile).
    void RegisterAgain();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnBrowserEvent(com::DISPID id, const std::vector<com::Variant*>& args);
    bool IsOwnBrowser(const com::Variant* frame) const;
    void Register();
    void HookPageWindow();
    void OnItemClicked();
    // A key-down in the page or the list: Ctrl with the left Shift chooses the previous window,
    // with the right Shift the next.
    void SwitchByKey(std::uintptr_t virtualKey, std::intptr_t keyParam);
    // Activates an item; hides this window when that switched windows in list mode.
    void ActivateItem(int index);
    void Select(int index);
    // Shares the bar's width among the entries, as tabs do, so that titles are cut only when
    // the bar is really full.
    void FitItems();
    QWidget* TopLevel() const;

    QListView* list_;
    WindowListModel* model_;
    com::ComPtr<browser::IWebBrowser2> browser_;
    com::ComPtr<com::IConnectionPoint> point_;
    std::uint32_t cookie_ = 0;
    QPointer<QWidget> page_;
    QTimer registration_;
    QTimer pageHook_;
};

}  // namespace kavo::windowlist
