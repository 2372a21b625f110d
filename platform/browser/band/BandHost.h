#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/browser/band/BandInterfaces.h"
#include "platform/browser/band/BandSite.h"

class QAction;
class QMenu;

namespace kavo::browser {

class BrowserWindow;

// A class the registry lists as a toolbar band or a horizontal explorer bar.
struct RegisteredBand {
    GUID clsid;
    QString name;  // the class's description, as the explorer bar menu shows it
};

// The bands of one browser window. At creation it makes every band listed under the Toolbar
// key (in-process, through the registry), sites each in a window of its own in the band area,
// sizes it by GetBandInfo and shows it; explorer bars (classes of the horizontal explorer bar
// category) are made the first time they are shown, and a new window (not a pop-up) shows the
// bar that was last shown in the process. While the keyboard focus is inside a band,
// keys go to its TranslateAcceleratorIO first. When the window closes, every band gets CloseDW
// and SetSite(null) and is released.
class BandHost : public QObject {
    Q_OBJECT
  public:
    // Creates the host of `window` and its toolbar bands.
    static BandHost* Attach(BrowserWindow& window);
    // The host of a window; null when it has none.
    static BandHost* Of(BrowserWindow* window);

    // What the registry lists now.
    static std::vector<RegisteredBand> ToolbarBands();
    static std::vector<RegisteredBand> ExplorerBars();

    // Shows or hides an explorer bar; one bar is shown at a time. E_INVALIDARG for a class that
    // is not a registered explorer bar, the band's failure when it cannot be made or sited.
    [[nodiscard]] HRESULT ShowBrowserBar(const GUID& clsid, bool show);
    bool IsBarShown(const GUID& clsid) const;

    // The band object of a class made in this window (null when none), and the window the band
    // was sited in.
    com::ComPtr<com::IUnknown> BandObject(const GUID& clsid) const;
    QWidget* SiteWindow(const GUID& clsid) const;

    // CloseDW, SetSite(null) and release of every band; done when the window closes.
    void CloseBands();

    // The menu an explorer bar shows on a right click that its own windows leave alone: the
    // band's IContextMenu commands; the chosen one goes to InvokeCommand. False when the band
    // has no commands. Tests replace how the menu is shown and an action chosen.
    bool ShowBarMenu(const GUID& clsid, const QPoint& globalPos);
    using MenuChooser = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    static void SetMenuChooser(MenuChooser chooser);

  Q_SIGNALS:
    // A band told its site that it gained or lost the keyboard focus (class id as "{...}").
    void bandFocusChanged(const QString& clsid, bool hasFocus);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Band {
        GUID clsid;
        bool explorerBar = false;
        bool shown = false;
        std::uint32_t id = 0;
        com::ComPtr<com::IUnknown> object;
        com::ComPtr<IDockingWindow> docking;
        com::ComPtr<IInputObject> input;
        com::ComPtr<BandSite> site;
        QPointer<QWidget> siteWindow;
    };

    explicit BandHost(BrowserWindow& window);
    ~BandHost() override;

    Band* Find(const GUID& clsid);
    const Band* Find(const GUID& clsid) const;
    // Creates, sites and sizes a band; null when it cannot be made.
    Band* Create(const GUID& clsid, bool explorerBar);
    void Size(Band& band);
    void FitBandWindow(const Band& band);
    void BuildExplorerBarMenu();
    bool TranslateKey(QWidget* target, QEvent* event);

    BrowserWindow& window_;
    std::vector<std::unique_ptr<Band>> bands_;
    std::vector<RegisteredBand> explorerBars_;
    std::uint32_t nextId_ = 0;
    bool closed_ = false;
};

}  // namespace kavo::browser
