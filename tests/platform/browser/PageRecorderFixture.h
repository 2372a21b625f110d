#pragma once

// A browser of the test's own whose shown pages a PageRecorder stores in a fresh cache store.

#include <gtest/gtest.h>

#include <string>

#include "harness/TestEnvironment.h"
#include "platform/browser/PageRecorder.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {

class PageRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry::Key::Open(registry::Hive::CurrentUser, "").DeleteTree();
        registry::Key::Open(registry::Hive::LocalMachine, "").DeleteTree();
        PageRecorderOptions options;
        options.cacheDir = test::MakeTempDir("cache");
        options.pageLimit = 64 * 1024;
        recorder_ = new PageRecorder(browser_.Process(), options);
    }

    // Opens `path` in a new window and waits until the recorder has dealt with it.
    bool ShowAndRecord(const QByteArray& path, bool* stored) {
        const QUrl url = browser_.Url(path);
        bool done = false;
        auto c = QObject::connect(recorder_, &PageRecorder::recorded, recorder_,
                                  [&](const QUrl& u, bool s) {
                                      if (u == url) {
                                          done = true;
                                          *stored = s;
                                      }
                                  });
        const bool shown = browser_.OpenAndWait(url) != nullptr;
        const bool ok = shown && test::WaitUntil([&] { return done; });
        QObject::disconnect(c);
        return ok;
    }

    // Serves a page as a watched page has it (Shift_JIS bytes with a WWWC META tag and a
    // Last-Modified date), shows it and waits until it is recorded. Returns its address, empty
    // unless it was shown and stored; `page` receives its bytes.
    std::string ShowWatchedPage(std::string* page) {
        *page = ServeWatchedPage();
        bool stored = false;
        return ShowAndRecord("/watched.html", &stored) && stored
                   ? browser_.Server().Url("/watched.html")
                   : std::string();
    }

  private:
    std::string ServeWatchedPage() {
        const std::string page = text::FromUtf8(
            "<html><head><META NAME=\"WWWC\" CONTENT=\"2026/12/01 09:00\"></head>"
            "<body><p>\xE6\x9B\xB4\xE6\x96\xB0\xE6\x83\x85\xE5\xA0\xB1</p></body></html>");
        browser_.Server().On("/watched.html",
                             test::ServerScript::Response(
                                 200,
                                 {{"Content-Type", "text/html; charset=Shift_JIS"},
                                  {"Content-Length", QByteArray::number(qsizetype(page.size()))},
                                  {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}},
                                 QByteArray::fromStdString(page)));
        return page;
    }

  protected:
    test::BrowserFixture browser_;
    PageRecorder* recorder_ = nullptr;
};

}  // namespace kavo::browser
