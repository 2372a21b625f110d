#pragma once

// A toolbar window of the test's own making in a real browser window: a private user folder,
// an update checker in this process, the browser's page server on 127.0.0.1.

#include <QString>
#include <memory>

#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "toolbar/band/KavoToolBar.h"

namespace kavo::test {

class ToolBarInBrowser {
  public:
    ToolBarInBrowser();
    ~ToolBarInBrowser();

    // Makes the toolbar from `parts` and connects it to a window open on `path` (a page served
    // with Page() before); false when either failed.
    [[nodiscard]] bool Open(const QByteArray& path, tovel::ToolBarParts parts = {});

    tovel::CKavoToolBar& ToolBar() { return *toolbar_; }
    browser::BrowserWindow* Window() { return window_; }
    BrowserFixture& Browser() { return browser_; }
    common::UserFolder& Folder() { return folder_.Folder(); }
    InProcessChecker& Checker() { return *checker_; }
    std::filesystem::path SettingsFile() const { return folder_.Folder().GeneralSettingsFile(); }

    void Page(const QByteArray& path, const QByteArray& html) { browser_.Page(path, html); }
    // A script's value in the top page.
    QVariant Evaluate(const QString& script);
    // The top page's title, as the browser reports it.
    QString Title();
    // Runs a menu command as a choice from the main menu does (the menu opened first).
    void Choose(std::uint32_t command);
    // Waits for the next DocumentComplete of the top page after `action`.
    [[nodiscard]] bool WaitForPage(const std::function<void()>& action);

  private:
    ToolBarUserFolder folder_;
    std::unique_ptr<InProcessChecker> checker_;
    BrowserFixture browser_;
    browser::BrowserWindow* window_ = nullptr;
    std::unique_ptr<tovel::CKavoToolBar> toolbar_;
};

}  // namespace kavo::test
