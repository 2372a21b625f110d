// The HTML filters on real pages in a browser window: images removed from the page and from
// every frame, framesets rewritten only inside their frames, small pages left alone.
#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowser.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "toolbar/pagetools/HtmlFilterPage.h"

namespace kavo::pagetools {
namespace {

using browser::IHTMLDocument2;
using browser::IHTMLElement;
using browser::IHTMLFramesCollection2;
using browser::IHTMLWindow2;
using com::ComPtr;

ComPtr<IHTMLDocument2> DocumentOf(browser::BrowserWindow* window) {
    auto browser = browser::WebBrowser::Of(window);
    ComPtr<com::IDispatch> document;
    if (!browser || browser->get_Document(document.GetAddressOf()) != com::S_OK || !document) {
        return nullptr;
    }
    return document.As<IHTMLDocument2>();
}

ComPtr<IHTMLDocument2> FrameDocument(IHTMLDocument2* document, std::int32_t index) {
    ComPtr<IHTMLFramesCollection2> frames;
    if (document->get_frames(frames.GetAddressOf()) != com::S_OK || !frames) {
        return nullptr;
    }
    const com::Variant at(index);
    com::Variant item;
    if (frames->item(&at, &item) != com::S_OK || !item.DispatchValue()) {
        return nullptr;
    }
    ComPtr<com::IDispatch> dispatch(item.DispatchValue());
    auto window = dispatch.As<IHTMLWindow2>();
    ComPtr<IHTMLDocument2> frameDocument;
    if (!window || window->get_document(frameDocument.GetAddressOf()) != com::S_OK) {
        return nullptr;
    }
    return frameDocument;
}

std::u16string BodyHtml(IHTMLDocument2* document) {
    ComPtr<IHTMLElement> body;
    com::Bstr html;
    if (!document || document->get_body(body.GetAddressOf()) != com::S_OK || !body ||
        body->get_innerHTML(&html) != com::S_OK) {
        return u"?";
    }
    return html.Value();
}

bool HasImage(IHTMLDocument2* document) {
    const std::u16string html = BodyHtml(document);
    return html == u"?" || html.find(u"<img") != std::u16string::npos;
}

class HtmlFilterBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto file = test::MakeTempDir("browser") / "HtmlFilter.ini";
        test::WriteFile(file, "[Filter1]\nName=images\nPattern=<img\\b[^>]*>\nReplace=\n");
        filters_.Load(file);
        const QByteArray framed =
            "<html><body><p>in</p><div><img src='/i.png'><b>x</b></div>"
            "</body></html>";
        f_.Page("/f1", framed);
        f_.Page("/f2", framed);
    }
    browser::BrowserWindow* Open(const QByteArray& html) {
        f_.Page("/top", html);
        return f_.OpenAndWait(f_.Url("/top"));
    }

    test::BrowserFixture f_;
    HtmlFilterList filters_{regexp::CreateRegExp()};
};

TEST_F(HtmlFilterBrowserTest, ImagesLeaveThePageAndItsInlineFrames) {
    auto* window = Open(
        "<html><body><p>top</p><img src='/a.png'><span>s</span>"
        "<iframe src='/f1'></iframe><div><IMG SRC='/b.png'></div></body></html>");
    ASSERT_NE(window, nullptr);
    auto top = DocumentOf(window);
    ASSERT_NE(top, nullptr);
    auto frame = FrameDocument(top.Get(), 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(HasImage(top.Get()));
    ASSERT_TRUE(HasImage(frame.Get()));

    auto browser = browser::WebBrowser::Of(window);
    FilterPage(static_cast<browser::IWebBrowser2*>(browser.Get()), filters_);
    EXPECT_FALSE(HasImage(top.Get())) << com::Bstr(BodyHtml(top.Get())).ToUtf8();
    EXPECT_NE(BodyHtml(top.Get()).find(u"<span>s</span>"), std::u16string::npos);
    // Writing the page's body back makes a new inline frame, which loads its page afresh: the
    // live frame shows the images again until its own DocumentComplete rewrites it (the
    // toolbar's filter steps do; HtmlFilterStepsTest).
    ComPtr<IHTMLDocument2> live;
    ASSERT_TRUE(test::WaitUntil([&] {
        live = FrameDocument(top.Get(), 0);
        return live && BodyHtml(live.Get()).find(u"<p>in</p>") != std::u16string::npos;
    }));
    EXPECT_TRUE(HasImage(live.Get()));
    FilterPage(live.Get(), filters_);
    EXPECT_FALSE(HasImage(FrameDocument(top.Get(), 0).Get()));
}

TEST_F(HtmlFilterBrowserTest, AFramesetPageIsRewrittenInItsFramesOnly) {
    auto* window = Open(
        "<html><frameset cols='50%,50%'><frame src='/f1'><frame src='/f2'>"
        "</frameset></html>");
    ASSERT_NE(window, nullptr);
    auto top = DocumentOf(window);
    ASSERT_NE(top, nullptr);
    FilterPage(top.Get(), filters_);
    EXPECT_FALSE(HasImage(FrameDocument(top.Get(), 0).Get()));
    EXPECT_FALSE(HasImage(FrameDocument(top.Get(), 1).Get()));
}

TEST_F(HtmlFilterBrowserTest, APageOfFiveElementsIsLeftAlone) {
    // html, head, body, p, img
    auto* window = Open("<html><body><p>a</p><img src='/a.png'></body></html>");
    ASSERT_NE(window, nullptr);
    auto top = DocumentOf(window);
    ASSERT_NE(top, nullptr);
    ComPtr<browser::IHTMLElementCollection> all;
    std::int32_t elements = 0;
    ASSERT_EQ(top->get_all(all.GetAddressOf()), com::S_OK);
    ASSERT_EQ(all->get_length(&elements), com::S_OK);
    ASSERT_EQ(elements, 5);
    FilterPage(top.Get(), filters_);
    EXPECT_TRUE(HasImage(top.Get()));
}

}  // namespace
}  // namespace kavo::pagetools
