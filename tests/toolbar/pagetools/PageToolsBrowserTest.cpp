// The page tools on real pages: the page links with the link list dialog, the selection found
// across frames, and the addresses written in a selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowser.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/Shell.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "toolbar/pagetools/LinkListDialog.h"
#include "toolbar/pagetools/PageLinks.h"
#include "toolbar/pagetools/PageSelection.h"

namespace kavo::pagetools {
namespace {

using browser::IHTMLDocument2;
using com::ComPtr;

// Goes from the window to its WebBrowser, on to the document it reports, and asks that for
// IHTMLDocument2. A window without a browser, an answer other than exactly S_OK, or an empty
// document gives null, so a test that goes on to use the pointer checks it first or relies on the
// page having been opened successfully.
ComPtr<IHTMLDocument2> DocumentOf(browser::BrowserWindow* window) {
    auto browser = browser::WebBrowser::Of(window);
    ComPtr<com::IDispatch> document;
    if (!browser || browser->get_Document(document.GetAddressOf()) != com::S_OK || !document) {
        return nullptr;
    }
    return document.As<IHTMLDocument2>();
}

class PageToolsBrowserTest : public ::testing::Test {
  protected:
    // Registers the page before it navigates, since opening it requests it from the fixture. Pages
    // that `html` names as frames must be registered by the caller beforehand for the same reason.
    browser::BrowserWindow* Open(const QByteArray& path, const QByteArray& html) {
        f_.Page(path, html);
        return f_.OpenAndWait(f_.Url(path));
    }
    std::string Local(const char* path) { return f_.Url(path).toString().toStdString(); }
    // Selects the text of the element `id` of the frame `frame` (-1: the page itself).
    void Select(browser::BrowserWindow* w, int frame, const char* id) {
        // The index is that of window.frames, in document order: frame 1 gives
        // "window.frames[1].document", the second frame of a frameset.
        const QString doc = frame < 0 ? QStringLiteral("document")
                                      : QStringLiteral("window.frames[%1].document").arg(frame);
        // Old ranges are removed first, because addRange does nothing on a selection that already
        // has one. Only the selection of the chosen document is replaced; one made earlier in
        // another frame is left alone.
        w->Page()->Bridge().Evaluate(
            QStringLiteral("(function(){const d=%1;const r=d.createRange();"
                           "r.selectNodeContents(d.getElementById('%2'));"
                           "d.getSelection().removeAllRanges();d.getSelection().addRange(r);})()")
                .arg(doc, QLatin1String(id)),
            true);
    }

    test::BrowserFixture f_;
};

// Eight elements are on the page, but only three addresses may come from it: the repeated /a
// counts once, and the https and ftp links, the anchor without href and the image map area are
// left out.
TEST_F(PageToolsBrowserTest, PageLinksAreTheSortedHttpAnchorsOnce) {
    auto* w = Open("/links",
                   "<html><body><a href='/b'>b</a><a href='/a'>a</a><a href='/a'>again</a>"
                   "<a href='https://127.0.0.1/s'>secure</a><a href='ftp://127.0.0.1/f'>ftp</a>"
                   "<a name='nohref'>anchor</a><map><area href='/area'></map>"
                   "<a href='http://other.example/x'>other</a></body></html>");
    ASSERT_NE(w, nullptr);
    // The list is passed in already filled, because the links of several frames are gathered in
    // one vector.
    std::vector<std::string> links{Local("/z")};  // from a frame that completed before
    CollectPageLinks(DocumentOf(w).Get(), links);
    // Sorting covers the whole vector, not just what was added: /z was there first and ends up
    // third, after /a and /b.
    EXPECT_EQ(links, (std::vector<std::string>{Local("/a"), Local("/b"), Local("/z"),
                                               "http://other.example/x"}));
}

TEST_F(PageToolsBrowserTest, TheLinkListFiltersByHostSortsAndOpensThePickedLink) {
    // Deliberately unsorted, so that the first check proves the dialog keeps the order it was
    // given until a column is clicked.
    const std::vector<std::string> links{"http://127.0.0.1/b", "http://other.example/x",
                                         "http://127.0.0.1/a"};
    CLinkListDialog dialog(nullptr, links, "http://127.0.0.1/page");
    dialog.show();
    EXPECT_EQ(dialog.Shown(), links);
    EXPECT_EQ(dialog.List()->columnWidth(0), kLinkColumnWidth);
    EXPECT_EQ(dialog.List()->headerItem()->text(0), QStringLiteral("URL"));

    // Only the host of the page address passed as third argument counts, so other.example drops
    // out while b still stands before a.
    dialog.SameHostBox()->click();
    EXPECT_EQ(dialog.Shown(),
              (std::vector<std::string>{"http://127.0.0.1/b", "http://127.0.0.1/a"}));
    // The first click on the column sorts ascending, the next descending.
    QHeaderView* header = dialog.List()->header();
    // Ten pixels from the left lies within the first column, and half the height keeps the click
    // in the middle of the header.
    const QPoint onColumn(10, header->height() / 2);
    // The click goes to the header's viewport, which is the widget that receives the mouse events
    // of a QHeaderView.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onColumn);
    EXPECT_EQ(dialog.Shown(),
              (std::vector<std::string>{"http://127.0.0.1/a", "http://127.0.0.1/b"}));
    // The filter has to survive sorting: other.example stays out in both directions. The
    // descending order also decides which item is first further down.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onColumn);
    EXPECT_EQ(dialog.Shown(),
              (std::vector<std::string>{"http://127.0.0.1/b", "http://127.0.0.1/a"}));

    // Enter without a selected item does nothing; on the first item it picks it.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.Choice().has_value());
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_TRUE(dialog.Choice().has_value());
    EXPECT_EQ(dialog.Choice()->url, "http://127.0.0.1/b");
    // Return without Shift asks for the same window; picking also closes the dialog as accepted.
    EXPECT_FALSE(dialog.Choice()->newWindow);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Every link elsewhere: an empty list.
    CLinkListDialog elsewhere(nullptr, {"http://other.example/x"}, "http://127.0.0.1/page");
    elsewhere.SameHostBox()->click();
    EXPECT_TRUE(elsewhere.Shown().empty());
}

TEST_F(PageToolsBrowserTest, ShiftDoubleClickOpensInANewWindow) {
    CLinkListDialog dialog(nullptr, {"http://127.0.0.1/a"}, "");
    dialog.show();
    // The item's rectangle is only meaningful once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* viewport = dialog.List()->viewport();
    // visualItemRect answers in viewport coordinates, so the clicks have to be sent to the
    // viewport and not to the list itself.
    const QRect item = dialog.List()->visualItemRect(dialog.List()->topLevelItem(0));
    // A double click as the desktop delivers it: a click, then the second press.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, item.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::ShiftModifier, item.center());
    ASSERT_TRUE(dialog.Choice().has_value());
    EXPECT_EQ(dialog.Choice()->url, "http://127.0.0.1/a");
    EXPECT_TRUE(dialog.Choice()->newWindow);

    // Beside the items: nothing.
    CLinkListDialog beside(nullptr, {"http://127.0.0.1/a"}, "");
    beside.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beside));
    QWidget* empty = beside.List()->viewport();
    // The only item is at the top, so a point five pixels above the lower edge hits empty space.
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(5, empty->height() - 5));
    QTest::mouseDClick(empty, Qt::LeftButton, {}, QPoint(5, empty->height() - 5));
    EXPECT_FALSE(beside.Choice().has_value());
}

TEST_F(PageToolsBrowserTest, TheSelectionOfAFramesetIsThatOfItsLastFrameWithOne) {
    // Both frame pages must be registered before the frameset is opened, as it loads them at once.
    f_.Page("/f1", "<html><body><p id=t>first frame text</p></body></html>");
    f_.Page("/f2", "<html><body><p id=t>second frame text</p></body></html>");
    auto* w = Open("/frames",
                   "<html><frameset cols='50%,50%'><frame src='/f1'><frame src='/f2'>"
                   "</frameset></html>");
    ASSERT_NE(w, nullptr);
    auto top = DocumentOf(w);
    ASSERT_NE(top, nullptr);
    // With nothing selected in either frame the search ends in null instead of an empty range.
    EXPECT_EQ(FindSelection(top.Get()), nullptr);

    // Searches again at each call, so the answer follows the latest selection; "(none)" stands for
    // no range or a failed get_text.
    auto text = [&] {
        ComPtr<browser::IHTMLTxtRange> range = FindSelection(top.Get());
        com::Bstr value;
        return range && range->get_text(&value) == com::S_OK ? text::WideToAnsi(value.Value())
                                                             : std::string("(none)");
    };
    Select(w, 0, "t");
    EXPECT_EQ(text(), "first frame text");
    // Selecting in the second frame does not clear the first, so this shows that the later frame
    // wins.
    Select(w, 1, "t");
    EXPECT_EQ(text(), "second frame text");
}

TEST_F(PageToolsBrowserTest, AddressesOfTheSelectionOpenInNewWindowsWithTheirH) {
    auto* w = Open("/sel",
                   "<html><body><p id=t>see ttp://a.example/x?q=1 and "
                   "http://b.example/y, not https://c.example/ nor mailto:d@example</p>"
                   "<p id=none>no address here</p></body></html>");
    ASSERT_NE(w, nullptr);
    auto top = DocumentOf(w);
    auto regexp = regexp::CreateRegExp();
    // Records address and new-window flag of each call, in order, in place of a real navigation.
    std::vector<std::pair<std::string, bool>> opened;
    auto navigate = [&](const std::string& url, bool newWindow) {
        opened.emplace_back(url, newWindow);
    };

    OpenSelectedAddresses(top.Get(), *regexp, navigate);
    EXPECT_TRUE(opened.empty());  // nothing selected
    // A selection without an address must behave like no selection at all: the callback is not
    // called.
    Select(w, -1, "none");
    OpenSelectedAddresses(top.Get(), *regexp, navigate);
    EXPECT_TRUE(opened.empty());
    Select(w, -1, "t");
    OpenSelectedAddresses(top.Get(), *regexp, navigate);
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"http://a.example/x?q=1", true},
                                                                 {"http://b.example/y,", true}}));
}

TEST_F(PageToolsBrowserTest, TheSelectedHtmlIsWrittenAndOpenedInTheEditor) {
    auto* w = Open("/html", "<html><body><p id=t>a <b>bold</b> word</p></body></html>");
    ASSERT_NE(w, nullptr);
    auto top = DocumentOf(w);
    ui::ShellRecorder shell;
    const auto file = test::MakeTempDir("selection") / "Sel1.txt";
    // The file name comes from a callback, so the test can fix the path here and refuse one at the
    // end.
    auto tmp = [&]() -> std::optional<std::filesystem::path> { return file; };
    // Without a selection the call fails before the shell is used; the single recorded call
    // checked below covers this one too.
    EXPECT_FALSE(ShowSelectedHtml(top.Get(), tmp, shell));
    Select(w, -1, "t");
    ASSERT_TRUE(ShowSelectedHtml(top.Get(), tmp, shell));
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    // Looks only for the inner markup, which proves that HTML was written and not plain text,
    // whatever surrounds it.
    EXPECT_NE(written.str().find("<b>bold</b>"), std::string::npos) << written.str();
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].target, file.string());

    // No temporary name: nothing is shown.
    EXPECT_FALSE(ShowSelectedHtml(
        top.Get(), [] { return std::optional<std::filesystem::path>(); }, shell));
    EXPECT_EQ(shell.calls().size(), 1u);
}

}  // namespace
}  // namespace kavo::pagetools
