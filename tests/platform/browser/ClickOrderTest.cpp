// The contract the pop-up rules stand on: a window that a page opens in answer to a click is
// requested after the hook's report of the press and before its report of the release.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/InputGate.h"
#include "platform/browser/Window.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::WaitUntil;

// What a band's hook on the content window does: sees each mouse message first and posts its
// own report of it.
class Hook : public QObject {
  public:
    Hook(QWidget* content, QStringList* order) : content_(content), order_(order) {
        content->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == content_ && event->type() == QEvent::MouseButtonPress) {
            PostContentReport(content_, this, [this] { *order_ << QStringLiteral("LBUTTONDOWN"); });
        } else if (watched == content_ && event->type() == QEvent::MouseButtonRelease) {
            PostContentReport(content_, this, [this] { *order_ << QStringLiteral("LBUTTONUP"); });
        }
        return false;
    }

  private:
    QWidget* content_;
    QStringList* order_;
};

const QByteArray kLinks =
    "<html><body style='margin:0'>"
    "<a id=scripted href='#' onclick=\"window.open('/popup'); return false;\" "
    "style='display:block;height:40px;background:#ccc'>scripted</a>"
    "<a id=targeted href='/popup' target='_blank' style='display:block;height:40px'>targeted</a>"
    "<a id=down href='#' onmousedown=\"window.open('/popup')\" "
    "style='display:block;height:40px'>on press</a>"
    "<p style='height:40px' onmousedown='window.warm = 1'>plain text</p></body></html>";

struct ClickCase {
    const char* name;
    int y;  // the vertical position of the element in the page
    bool opensWindow;
};

TEST(ClickOrderTest, WindowOfAClickComesBetweenItsPressAndReleaseReports) {
    BrowserFixture f;
    f.Page("/links", kLinks);
    f.Page("/popup", "<html><body>popup</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/links"));
    ASSERT_NE(w, nullptr);
    QWidget* content = FindDescendant(w, kContentWindowClass);
    ASSERT_NE(content, nullptr);
    QStringList order;
    Hook hook(content, &order);
    QObject::connect(w->Page(), &BrowserPage::newWindow, w,
                     [&](NewWindowRequest& r, QWebEngineNewWindowRequest*) {
                         order << QStringLiteral("NewWindow2");
                         r.cancel = true;
                     });
    // The page is drawn before the first click can hit it.
    ASSERT_TRUE(WaitUntil([&] {
        return w->Page()
                   ->Bridge()
                   .Evaluate(QStringLiteral("document.elementFromPoint(10, 10) ? 1 : 0"))
                   .toInt() == 1;
    }));
    // The engine drops clicks that come before its first frame is up; clicks on the plain text
    // until the page sees one.
    ASSERT_TRUE(WaitUntil([&] {
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(30, 140));
        return WaitUntil(
            [&] {
                return w->Page()->Bridge().Evaluate(QStringLiteral("window.warm"), true).toInt() ==
                       1;
            },
            300);
    }));
    ASSERT_TRUE(WaitUntil([&] { return order.size() >= 2 && w->Gate()->HeldReports() == 0; }));
    const ClickCase cases[] = {
        {"onclick opens a window", 20, true},
        {"link with a target", 60, true},
        {"plain text", 140, false},
        {"onclick again", 20, true},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            order.clear();
            QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(30, c.y));
            const int expected = c.opensWindow ? 3 : 2;
            ASSERT_TRUE(WaitUntil([&] { return order.size() >= expected; }, 5000))
                << order.join(QLatin1Char(',')).toStdString();
            if (c.opensWindow) {
                EXPECT_EQ(order,
                          (QStringList{QStringLiteral("LBUTTONDOWN"), QStringLiteral("NewWindow2"),
                                       QStringLiteral("LBUTTONUP")}));
            } else {
                EXPECT_EQ(order, (QStringList{QStringLiteral("LBUTTONDOWN"),
                                              QStringLiteral("LBUTTONUP")}));
            }
            EXPECT_EQ(w->Gate()->HeldReports(), 0);
        }
    }
    // A window opened by the press itself still comes after the press's report.
    order.clear();
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(30, 100));
    ASSERT_TRUE(WaitUntil([&] { return order.size() >= 3; }, 5000));
    EXPECT_EQ(order.first(), QStringLiteral("LBUTTONDOWN"));
    EXPECT_TRUE(order.contains(QStringLiteral("NewWindow2")));
}

TEST(ClickOrderTest, ReportsOfInputThePageNeverAcknowledgesAreReleasedAfterTheLimit) {
    BrowserOptions options;
    options.inputHoldLimitMs = 200;
    BrowserFixture f(options);
    f.Page("/plain", "<html><body>x</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/plain"));
    ASSERT_NE(w, nullptr);
    QWidget* content = w->ContentWindow();
    ASSERT_NE(content, nullptr);
    QStringList order;
    // Input that never reaches the page (sent to the gate directly) holds its reports only so long.
    QObject receiver;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    w->Gate()->eventFilter(content, &press);
    PostContentReport(content, &receiver, [&] { order << QStringLiteral("held"); });
    PostContentReport(nullptr, &receiver, [&] { order << QStringLiteral("elsewhere"); });
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("elsewhere"), QStringLiteral("held")}));
}

}  // namespace
}  // namespace kavo::browser
