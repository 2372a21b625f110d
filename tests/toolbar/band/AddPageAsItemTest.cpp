// "このURLをアイテムに追加" on a real browser page: in a frameset the frame under the mouse gives
// the address to check (its own, or resolved against the page), elsewhere the page's address.
#include <gtest/gtest.h>

#include <QPoint>

#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowser.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "toolbar/band/AddPageAsItem.h"

namespace kavo::tovel {
namespace {

using com::ComPtr;

// Gets the page's document in two steps, as IDispatch and then as IHTMLDocument2. The function
// returns a value, so failures are recorded with EXPECT and the result may be null.
ComPtr<browser::IHTMLDocument2> DocumentOf(browser::BrowserWindow* window) {
    ComPtr<com::IDispatch> dispatch;
    ComPtr<browser::IHTMLDocument2> document;
    EXPECT_EQ(browser::WebBrowser::Of(window)->get_Document(dispatch.GetAddressOf()), com::S_OK);
    if (dispatch) {
        EXPECT_EQ(dispatch->QueryInterface(browser::IHTMLDocument2::iid,
                                           document.ReleaseAndGetVoidAddress()),
                  com::S_OK);
    }
    return document;
}

TEST(AddPageAsItemTest, TheFrameUnderTheMouseGivesTheAddressToCheck) {
    test::BrowserFixture f;
    browser::InstallBrowserObjects(f.Process());
    // The first column is 200 pixels wide and there are no borders, so the frames meet at x = 200.
    f.Page("/set",
           "<html><frameset cols=\"200,*\" frameborder=0 border=0>"
           "<frame src=\"left.html\"><frame src=\"http://127.0.0.1:1/right.html\">"
           "</frameset></html>");
    f.Page("/left.html", "<html><body>left</body></html>");
    f.Page("/plain", "<html><body>plain</body></html>");
    browser::BrowserWindow* window = f.OpenAndWait(f.Url("/set"));
    ASSERT_NE(window, nullptr);
    const std::string page = f.Server().Url("/set");
    const ComPtr<browser::IHTMLDocument2> set = DocumentOf(window);
    ASSERT_TRUE(set);

    // The points use the frameset's coordinates: x = 10 and the edge x = 200 fall to the left
    // frame, x = 300 to the right one, and (-5, -5) to none, which gives back the page address.
    // The left source is relative and is resolved against the page; the right one is absolute and
    // comes back unchanged. Only addresses are compared.
    const struct {
        const char* name;
        QPoint at;
        std::string target;
    } cases[] = {
        {"left frame, resolved against the page", {10, 10}, f.Server().Url("/left.html")},
        {"the shared edge belongs to the first frame", {200, 10}, f.Server().Url("/left.html")},
        {"right frame, its own http address", {300, 10}, "http://127.0.0.1:1/right.html"},
        {"outside every frame", {-5, -5}, page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameTargetUrl(set.Get(), c.at, page), c.target) << c.name;
    }

    ASSERT_TRUE(f.NavigateAndWait(window, f.Url("/plain")));
    // Without a frame the third argument comes back as it was passed. It differs from the real
    // address of the page, which shows that the document's own URL is not used. A null document
    // gives the same answer.
    EXPECT_EQ(FrameTargetUrl(DocumentOf(window).Get(), {10, 10}, "http://page/"), "http://page/");
    EXPECT_EQ(FrameTargetUrl(nullptr, {10, 10}, "http://page/"), "http://page/");
}

}  // namespace
}  // namespace kavo::tovel
