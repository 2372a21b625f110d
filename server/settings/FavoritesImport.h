#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::settings {

// The address of an Internet shortcut (".url" file): the first line of at least 13 bytes (line
// end included, lines read as text of at most 999 bytes) that begins with "URL=http://" in any
// letter case, without its line feed and its "URL=". nullopt when the file is not a plain file,
// cannot be opened or holds no such line (so shortcuts to ftp or file addresses give nullopt,
// and those to https unless `acceptHttps`: then "URL=https://" is taken as well). CP932 bytes.
[[nodiscard]] std::optional<std::string> ReadShortcutUrl(const std::filesystem::path& file,
                                                         bool acceptHttps = false);

// A favourite picked in the dialog (CP932): the shortcut's name (its file name without ".url")
// and its address.
struct FavoriteChoice {
    std::string name;
    std::string url;
};

// The modal dialog "追加するアイテムの選択": a tree of the Favorites folder (folders bold,
// shortcuts as leaves, in the order the file system lists them). OK is enabled on a shortcut and
// greyed on a folder; OK reads the shortcut's address and closes, or shows
// "...からURLを取り出すのに失敗しま した" through `boxes` and stays open.
//
// Object names: "favoritesTree", "okButton", "cancelButton".
class FavoritesImportDialog : public QDialog {
    Q_OBJECT

  public:
    // `folder`: the Favorites folder (ui::FavoritesFolder() when empty). A missing folder gives
    // an empty tree.
    explicit FavoritesImportDialog(ui::MessageBoxService& boxes, QWidget* owner = nullptr,
                                   std::filesystem::path folder = {}, bool acceptHttps = false);

    // Shows the dialog modally over `owner`; the chosen favourite, or nullopt when cancelled.
    static std::optional<FavoriteChoice> Pick(ui::MessageBoxService& boxes, QWidget* owner,
                                              std::filesystem::path folder = {},
                                              bool acceptHttps = false);

    // Set once the dialog was closed with OK.
    const std::optional<FavoriteChoice>& choice() const { return choice_; }
    // The full paths of the shortcut files in the tree, in the order found.
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

    void accept() override;

  private:
    void Fill(const std::filesystem::path& folder, QTreeWidgetItem* parent, int depth);
    void SelectionChanged();

    ui::MessageBoxService& boxes_;
    bool acceptHttps_ = false;
    QTreeWidget* tree_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::vector<std::filesystem::path> paths_;
    std::vector<std::filesystem::path> openFolders_;  // canonical folders being filled (loops)
    std::optional<FavoriteChoice> choice_;
};

}  // namespace kavo::settings
