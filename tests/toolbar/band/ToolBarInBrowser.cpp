/*
 * Joins a toolbar made by the test to a real browser window and drives both. The constructor sets
 * up the checker and the browser; Open must succeed before the other methods, which use the window
 * and the toolbar it creates. Scripts go through the page's bridge, while titles and commands go
 * through the toolbar.
 */
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserSetup.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/browser/WebBrowser.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::test {

ToolBarInBrowser::ToolBarInBrowser() {
    checker_ = std::make_unique<InProcessChecker>(folder_.Folder());
    // The browser program's own set-up: its settings reach the engine.
    browser::InstallStandardSetup(browser_.Process());
}

ToolBarInBrowser::~ToolBarInBrowser() {
    // The toolbar goes first, while the checker and the browser window it is connected to still
    // exist; left to member order, the checker would outlive the browser.
    toolbar_.reset();
    checker_.reset();
}

bool ToolBarInBrowser::Open(const QByteArray& path, tovel::ToolBarParts parts) {
    window_ = browser_.OpenAndWait(browser_.Url(path));
    if (window_ == nullptr) {
        return false;
    }
    toolbar_ = std::make_unique<tovel::CKavoToolBar>(nullptr, std::move(parts));
    if (!toolbar_->Create()) {
        return false;
    }
    toolbar_->SetBandVisible(true);
    toolbar_->SetBrowser(browser::WebBrowser::Of(window_).Get());
    return true;
}

QVariant ToolBarInBrowser::Evaluate(const QString& script) {
    return window_->Page()->Bridge().Evaluate(script, true);
}

QString ToolBarInBrowser::Title() {
    com::Bstr name;
    if (toolbar_->Browser()->get_LocationName(&name) != com::S_OK) {
        return {};  // what no wait for a title accepts
    }
    return QString::fromStdU16String(name.Value());
}

void ToolBarInBrowser::Choose(std::uint32_t command) {
    // The commands switch from the states read when the menu opened.
    EXPECT_TRUE(toolbar_->Menu().Prepare(tovel::kMainMenu)) << "the main menu";
    toolbar_->HandleMessage(tovel::WM_COMMAND, command, 0);
}

bool ToolBarInBrowser::WaitForPage(const std::function<void()>& action) {
    int completes = 0;
    // Connected before the action runs, so a completion that arrives during it is counted too.
    // Handler 0 is DocumentComplete; other events add nothing.
    const QMetaObject::Connection c =
        QObject::connect(toolbar_.get(), &tovel::CKavoToolBar::browserEvent, toolbar_.get(),
                         [&](int handler, const QString&) { completes += handler == 0 ? 1 : 0; });
    action();
    const bool done = WaitUntil([&] { return completes > 0; });
    // The slot holds a reference to the local counter, so it must be gone before this function
    // returns, also after a timeout.
    QObject::disconnect(c);
    return done;
}

}  // namespace kavo::test
