// The favourites picker on real widgets over a real Favorites folder of ".url" files, and the
// reading of a shortcut's address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "harness/TestEnvironment.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Shell.h"
#include "server/settings/FavoritesImport.h"
#include "tests/server/settings/ItemPropertySheetTestDriver.h"

namespace kavo::settings {
namespace {

namespace fs = std::filesystem;

TEST(ReadShortcutUrlTest, AddressLineRules) {
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, so that a case can hold a NUL byte. That case
        // gives its length: 11 bytes up to the slashes, the NUL, six letters and the line feed
        // make 19.
        std::string bytes;
        // No value means that the shortcut yields no address.
        std::optional<std::string> url;
    } cases[] = {
        {"usual shortcut", "[InternetShortcut]\r\nURL=http://example.jp/\r\nIconIndex=0\r\n",
         "http://example.jp/"},
        {"12 bytes ending the file", "[InternetShortcut]\nURL=http://a", std::nullopt},
        {"12 bytes and a line feed", "[InternetShortcut]\nURL=http://a\n", "http://a"},
        {"12 bytes and CR LF", "URL=http://a\r\n", "http://a"},
        {"prefix in capitals keeps the letters", "url=HTTP://Example.JP/\n", "HTTP://Example.JP/"},
        {"https is not taken", "[InternetShortcut]\r\nURL=https://example.jp/\r\n", std::nullopt},
        {"ftp is not taken", "URL=ftp://example.jp/\r\n", std::nullopt},
        {"a short line before the address line", "URL=http://\nURL=http://second/\n",
         "http://second/"},
        {"first suitable line wins", "URL=http://a\nURL=http://second/\n", "http://a"},
        {"no address line", "[InternetShortcut]\r\nIconIndex=0\r\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"text after a NUL byte is not read", std::string("URL=http://\0abcdef\n", 19),
         std::nullopt},
        {"last line without line end", "x\nURL=http://example.jp/", "http://example.jp/"},
        // A line is read in pieces of 999 bytes: the address line's own piece counts.
        {"address after a long line", std::string(1500, 'x') + "\nURL=http://b/\n", "http://b/"},
        {"Japanese path kept as bytes", "URL=http://example.jp/\x93\xfa\x8b\x4c\n",
         "http://example.jp/\x93\xfa\x8b\x4c"},
    };
    const fs::path dir = test::MakeTempDir("shortcuts");
    // Numbers the files, so each case reads a file of its own and not what an earlier case left
    // behind.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / ("s" + std::to_string(n++) + ".url");
        test::WriteFile(file, c.bytes);
        EXPECT_EQ(ReadShortcutUrl(file), c.url);
    }
    // A missing file and a folder both give no address instead of an exception.
    EXPECT_EQ(ReadShortcutUrl(dir / "missing.url"), std::nullopt);
    EXPECT_EQ(ReadShortcutUrl(dir), std::nullopt);
    // A pipe named like a shortcut is not opened (opening it would wait for a writer).
    ASSERT_EQ(::mkfifo((dir / "pipe.url").c_str(), 0600), 0);
    // The assertion on mkfifo matters: if the pipe had not been created, this would also give no
    // value, as for the missing file, and would show nothing about pipes.
    EXPECT_EQ(ReadShortcutUrl(dir / "pipe.url"), std::nullopt);
}

TEST(ReadShortcutUrlTest, HttpsAddressesWhenHttpsChecksAreOn) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> url;
    } cases[] = {
        {"https shortcut", "[InternetShortcut]\r\nURL=https://example.jp/\r\n",
         "https://example.jp/"},
        {"13 bytes ending the file", "URL=https://a", std::nullopt},
        {"13 bytes and a line feed", "URL=https://a\n", "https://a"},
        {"http still taken", "URL=http://a\n", "http://a"},
        {"ftp still not taken", "URL=ftp://example.jp/\r\n", std::nullopt},
    };
    const fs::path dir = test::MakeTempDir("https-shortcuts");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / ("s" + std::to_string(n++) + ".url");
        test::WriteFile(file, c.bytes);
        // The second argument admits https; the test above leaves it out and gets http alone.
        EXPECT_EQ(ReadShortcutUrl(file, true), c.url);
    }
}

class FavoritesImportTest : public ::testing::Test {
  protected:
    // Four shortcuts are meant to be listed: site, top, Secure and the Japanese one. The others
    // must stay out, for a leading dot in the file or folder name or for lacking the ".url"
    // extension. Secure.URL tests both an extension in capitals and an address that is refused
    // when OK is pressed.
    void SetUp() override {
        favorites_ = test::MakeTempDir("Favorites");
        Shortcut("News/site.url", "http://news.example.jp/");
        Shortcut("top.url", "http://top.example.jp/");
        Shortcut("Secure.URL", "https://secure.example.jp/");
        Shortcut("日本語のページ.url", "http://jp.example.jp/");
        Shortcut(".hidden.url", "http://hidden/");
        Shortcut(".dotfolder/inside.url", "http://inside/");
        test::WriteFile(favorites_ / "readme.txt", "URL=http://not-a-shortcut/\n");
        test::WriteFile(favorites_ / "noext", "URL=http://not-a-shortcut/\n");
        fs::create_directories(favorites_ / "Empty");
    }

    // The path goes through u8path because the names here are UTF-8. WriteFile is relied on to
    // create parent folders such as News.
    void Shortcut(const std::string& relative, const std::string& url) {
        test::WriteFile(fs::u8path(favorites_.string() + "/" + relative),
                        "[InternetShortcut]\r\nURL=" + url + "\r\n");
    }

    // Builds the dialog from favorites_ as it is now, so a test that changes the folder contents
    // for the listing must do so before this call. The window has to be exposed before returning
    // because the clicks depend on laid-out rows. The tree and the button are found by object
    // name.
    FavoritesImportDialog& Open() {
        dialog_ = std::make_unique<FavoritesImportDialog>(boxes_, nullptr, favorites_);
        dialog_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        tree_ = dialog_->findChild<QTreeWidget*>(QStringLiteral("favoritesTree"));
        ok_ = dialog_->findChild<QPushButton*>(QStringLiteral("okButton"));
        return *dialog_;
    }

    // Searches all levels and expects exactly one match, so names in the test folder must be
    // unique. With no match, value(0) gives a null pointer instead of reading past the list.
    QTreeWidgetItem* Node(const char* utf8) {
        QList<QTreeWidgetItem*> found =
            tree_->findItems(QString::fromUtf8(utf8), Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << utf8;
        return found.value(0);
    }
    // Clicks the row as a user would, through the viewport, since visualItemRect is in viewport
    // coordinates. Scrolling comes first because a row out of view has no point to click.
    void ClickNode(QTreeWidgetItem* node) {
        tree_->scrollToItem(node);
        QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {},
                          tree_->visualItemRect(node).center());
        // Shows that the click hit the intended row; otherwise the checks after it would speak
        // about some other node.
        ASSERT_EQ(tree_->selectedItems().value(0), node);
    }

    fs::path favorites_;
    // Declared before dialog_, so it is destroyed after the dialog that was given it.
    ui::MessageBoxRecorder boxes_;
    std::unique_ptr<FavoritesImportDialog> dialog_;
    // This pointer and ok_ belong to the dialog and are valid until the next Open replaces it.
    QTreeWidget* tree_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Bold type is what sets a folder apart from a shortcut, which matters for an empty folder, as it
// has no children to show what it is.
TEST_F(FavoritesImportTest, TreeShowsFoldersBoldAndShortcutsAsLeaves) {
    FavoritesImportDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("追加するアイテムの選択"));
    EXPECT_EQ(tree_->topLevelItemCount(), 5);  // News, Empty, top, Secure, 日本語のページ

    QTreeWidgetItem* news = Node("News");
    EXPECT_TRUE(news->font(0).bold());
    ASSERT_EQ(news->childCount(), 1);
    // The label drops the extension, and for Secure.URL it does so in capitals as well.
    EXPECT_EQ(news->child(0)->text(0), QStringLiteral("site"));
    EXPECT_FALSE(news->child(0)->font(0).bold());
    EXPECT_EQ(Node("Empty")->childCount(), 0);
    EXPECT_TRUE(Node("Empty")->font(0).bold());
    EXPECT_FALSE(Node("top")->font(0).bold());
    Node("Secure");
    Node("日本語のページ");
    EXPECT_EQ(tree_->sizeHintForRow(0), 18);
    // One path for each shortcut and none for folders: site, top, Secure and the Japanese page.
    EXPECT_EQ(dialog.paths().size(), 4u);
    EXPECT_TRUE(tree_->findItems(QStringLiteral("hidden"), Qt::MatchContains | Qt::MatchRecursive)
                    .isEmpty());
    EXPECT_TRUE(tree_->findItems(QStringLiteral("readme"), Qt::MatchContains | Qt::MatchRecursive)
                    .isEmpty());
    EXPECT_TRUE(tree_->findItems(QStringLiteral("inside"), Qt::MatchContains | Qt::MatchRecursive)
                    .isEmpty());
    tree_->expandAll();
    ClickNode(Node("site"));
    dialogtest::SaveShot(dialog_.get(), "favorites-import.png");
}

// Walks between folders and shortcuts in both directions, so the button must be disabled again and
// not just enabled once.
TEST_F(FavoritesImportTest, OkFollowsTheSelection) {
    Open();
    ClickNode(Node("News"));
    EXPECT_FALSE(ok_->isEnabled());
    ClickNode(Node("top"));
    EXPECT_TRUE(ok_->isEnabled());
    tree_->expandItem(Node("News"));
    ClickNode(Node("Empty"));
    EXPECT_FALSE(ok_->isEnabled());
    ClickNode(Node("site"));
    EXPECT_TRUE(ok_->isEnabled());

    dialogtest::Click(ok_);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog_->choice().has_value());
    // The name is the label without its extension, and the address is the one stored in the file
    // in the News folder.
    EXPECT_EQ(dialog_->choice()->name, "site");
    EXPECT_EQ(dialog_->choice()->url, "http://news.example.jp/");
    EXPECT_EQ(boxes_.count(), 0u);
}

// The file name on disk is UTF-8, while the choice carries the name in the encoding used for
// items.
TEST_F(FavoritesImportTest, JapaneseNameComesBackAsCp932) {
    Open();
    ClickNode(Node("日本語のページ"));
    dialogtest::Click(ok_);
    ASSERT_TRUE(dialog_->choice().has_value());
    EXPECT_EQ(dialog_->choice()->name, text::FromUtf8("日本語のページ"));
    EXPECT_EQ(dialog_->choice()->url, "http://jp.example.jp/");
}

// The file holds an https address, which the picker does not take. The refusal keeps the dialog
// open without a choice, so the user can go on.
TEST_F(FavoritesImportTest, ShortcutWithoutHttpAddressNamesTheFile) {
    Open();
    ClickNode(Node("Secure"));
    dialogtest::Click(ok_);
    ASSERT_EQ(boxes_.count(), 1u);
    // The message gives the full path with the extension as written on disk, not the shortened
    // label from the tree.
    const fs::path file = favorites_ / "Secure.URL";
    EXPECT_EQ(boxes_.last().text,
              text::FromUtf8(file.string() + "からURLを取り出すのに失敗しました"));
    EXPECT_EQ(boxes_.last().caption, text::FromUtf8("お気に入りからアイテムを追加"));
    EXPECT_EQ(boxes_.last().flags, ui::MB_ICONINFORMATION);
    EXPECT_EQ(boxes_.last().owner, dialog_.get());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->choice().has_value());

    // The user may pick another one.
    ClickNode(Node("top"));
    dialogtest::Click(ok_);
    ASSERT_TRUE(dialog_->choice().has_value());
    EXPECT_EQ(dialog_->choice()->url, "http://top.example.jp/");
}

// The address is read when OK is pressed and not while listing: the node is still there after its
// file is gone, and the failure appears at the click.
TEST_F(FavoritesImportTest, UnreadableShortcutShowsTheMessage) {
    Open();
    fs::remove(favorites_ / "top.url");  // gone between listing and OK
    ClickNode(Node("top"));
    dialogtest::Click(ok_);
    EXPECT_EQ(boxes_.count(), 1u);
    EXPECT_TRUE(dialog_->isVisible());
}

// The folder's parent is created but the folder itself is not. The dialog then opens with an empty
// tree, and OK neither closes it nor shows a message.
TEST_F(FavoritesImportTest, NoSelectionOrNoFolderMeansOkDoesNothing) {
    favorites_ = test::MakeTempDir("none") / "Favorites";  // does not exist
    Open();
    EXPECT_EQ(tree_->topLevelItemCount(), 0);
    dialogtest::Click(ok_);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(boxes_.count(), 0u);
}

// The link leads from News back to the folder that contains News, so following it would list the
// same shortcuts again without end. It is shown as a bold folder without children, and the number
// of paths stays at four.
TEST_F(FavoritesImportTest, LinkBackToAnOuterFolderIsNotEnteredAgain) {
    fs::create_directory_symlink(favorites_, favorites_ / "News" / "loop");
    Open();
    QTreeWidgetItem* loop = Node("loop");
    EXPECT_TRUE(loop->font(0).bold());
    EXPECT_EQ(loop->childCount(), 0);
    EXPECT_EQ(dialog_->paths().size(), 4u);
}

// Pick runs a modal loop and does not return until the dialog closes, so the click has to be
// queued beforehand and is carried out inside that loop.
TEST_F(FavoritesImportTest, PickReadsTheUsersFavoritesFolder) {
    const fs::path folder = ui::FavoritesFolder();
    test::WriteFile(folder / "mine.url", "[InternetShortcut]\nURL=http://mine.example.jp/\n");
    auto choose = [](const char* button) {
        // The pointer is captured by value and refers to a string literal, so it is still valid
        // when the timer fires after choose has returned.
        QTimer::singleShot(0, qApp, [button] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("favoritesTree"));
            ASSERT_EQ(tree->topLevelItemCount(), 1);
            tree->setCurrentItem(tree->topLevelItem(0));
            dialogtest::Click(dialog->findChild<QPushButton*>(QString::fromLatin1(button)));
        });
    };
    choose("cancelButton");
    // An item is selected in this round too, so the empty result comes from the cancel button and
    // not from a missing selection.
    EXPECT_EQ(FavoritesImportDialog::Pick(boxes_, nullptr), std::nullopt);

    choose("okButton");
    std::optional<FavoriteChoice> choice = FavoritesImportDialog::Pick(boxes_, nullptr);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, "mine");
    EXPECT_EQ(choice->url, "http://mine.example.jp/");
    // This is the user's folder as the platform layer reports it, not one made for this test, so
    // it is removed again to leave nothing for other tests to find.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kavo::settings
