/*
 * Lets the user pick one Internet shortcut from a folder tree and gives back its name and address.
 * The constructor lists the whole tree through Fill before the dialog is shown, without reading
 * the shortcut files. Fill keeps their paths in paths_ and puts the index of each into its tree
 * node; SelectionChanged and accept use that number to tell files from folders. accept then reads
 * the chosen file with ReadShortcutUrl, and only an address found there sets choice_ and closes
 * the dialog.
 */
#include "server/settings/FavoritesImport.h"

#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "server/settings/ItemPropertySheetFields.h"

namespace kavo::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLineBytes = 999;  // a line read as text, its line end included
// The 11 bytes of kPrefix, at least one character of the address and the line end.
constexpr std::size_t kMinimumLineBytes = 13;
constexpr std::string_view kPrefix = "URL=http://";
constexpr std::string_view kHttpsPrefix = "URL=https://";
constexpr std::size_t kNameBytes = 259;
constexpr int kRowHeight = 18;
// Stored in a folder's node in place of an index into paths_; it must stay negative so that it can
// never match a file.
constexpr int kFolderNumber = -1;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The next line as a text-mode read gives it: CR LF becomes LF, at most kLineBytes bytes, the
// line feed kept; the text ends at a NUL byte as a C string does. False at the end of the file.
bool ReadTextLine(std::FILE* file, std::string& line) {
    line.clear();
    std::size_t read = 0;
    while (read < kLineBytes) {
        int c = std::getc(file);
        if (c == EOF) {
            break;
        }
        // Looks one byte ahead: CR LF counts as a single byte of the limit, while a CR followed by
        // something else is kept and the other byte is put back for the next read.
        if (c == '\r') {
            int next = std::getc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        ++read;
        line += static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    // Judged by the bytes read and not by the text, because a line that starts with a NUL byte
    // ends up empty and must not be taken for the end of the file.
    if (read == 0) {
        return false;
    }
    // Without a NUL byte find gives npos, and the minimum leaves the line as it is. A cut here
    // also removes the line feed.
    line.resize(std::min(line.size(), line.find('\0')));
    return true;
}

QString FileNameText(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
}

}  // namespace

std::optional<std::string> ReadShortcutUrl(const fs::path& file, bool acceptHttps) {
    // Only a plain file: opening a pipe or a device named "*.url" could block or never end.
    std::error_code ec;
    // A link is judged by the file it leads to, and an error such as a missing file gives false
    // instead of an exception.
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) {
        return std::nullopt;
    }
    std::string line;
    while (ReadTextLine(stream.get(), line)) {
        const bool http =
            line.size() >= kMinimumLineBytes && text::StartsWithIgnoreCase(line, kPrefix);
        // The same rule one byte longer: the prefix, one character and the line end.
        const bool https = acceptHttps && line.size() >= kMinimumLineBytes + 1 &&
                           text::StartsWithIgnoreCase(line, kHttpsPrefix);
        if (http || https) {
            // The line feed is absent on a last line without one, on a line cut at the byte limit
            // and on one cut at a NUL byte. The line is not empty here because of the length
            // tests.
            if (line.back() == '\n') {
                line.pop_back();
            }
            // Drops the four characters of "URL=" and keeps the address with its scheme.
            return line.substr(4);
        }
    }
    return std::nullopt;
}

FavoritesImportDialog::FavoritesImportDialog(ui::MessageBoxService& boxes, QWidget* owner,
                                             fs::path folder, bool acceptHttps)
    : QDialog(owner), boxes_(boxes), acceptHttps_(acceptHttps) {
    setObjectName(QStringLiteral("favoritesImportDialog"));
    setWindowTitle(QString::fromUtf8("追加するアイテムの選択"));

    auto* instruction =
        new QLabel(QString::fromUtf8("追加するアイテムを選択してOKを押してください。"), this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("favoritesTree"));
    tree_->setColumnCount(1);
    tree_->header()->hide();
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setAllColumnsShowFocus(true);
    tree_->setDragEnabled(false);
    tree_->setDragDropMode(QAbstractItemView::NoDragDrop);
    tree_->setMinimumSize(320, 260);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instruction);
    layout->addWidget(tree_);
    ok_ = fields::AddOkCancel(this, layout, "ｷｬﾝｾﾙ");

    // An empty folder means the user's own favorites. The tree is filled before the selection
    // signal is connected, so filling it never calls SelectionChanged.
    Fill(folder.empty() ? ui::FavoritesFolder() : folder, nullptr, 0);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this,
            &FavoritesImportDialog::SelectionChanged);
}

// Runs the dialog modally and returns once it is closed. choice() is read only after acceptance,
// which accept allows only with choice_ set.
std::optional<FavoriteChoice> FavoritesImportDialog::Pick(ui::MessageBoxService& boxes,
                                                          QWidget* owner, fs::path folder,
                                                          bool acceptHttps) {
    FavoritesImportDialog dialog(boxes, owner, std::move(folder), acceptHttps);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.choice();
}

void FavoritesImportDialog::Fill(const fs::path& folder, QTreeWidgetItem* parent, int depth) {
    std::error_code ec;
    // A folder reached again through a link would be filled for ever: it is shown, not entered.
    fs::path canonical = fs::canonical(folder, ec);
    // openFolders_ holds just the folders on the way from the root to here. A link back to one of
    // them is stopped, while two links to the same folder elsewhere are both filled.
    if (ec ||
        std::find(openFolders_.begin(), openFolders_.end(), canonical) != openFolders_.end()) {
        return;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    // Entered only once the folder could be opened, and removed after the loop; the early returns
    // above therefore leave the stack unchanged.
    openFolders_.push_back(canonical);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        std::error_code kindError;
        // Follows links. If the kind cannot be found out, the answer is false and the entry is
        // judged by its name, so a broken link ending in ".url" is listed and fails only when
        // accepted.
        if (it->is_directory(kindError)) {
            auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
            node->setText(0, FileNameText(path));
            QFont bold = node->font(0);
            bold.setBold(true);
            node->setFont(0, bold);
            node->setData(0, Qt::UserRole, kFolderNumber);
            node->setSizeHint(0, QSize(0, kRowHeight));
            Fill(path, node, depth + 1);
            continue;
        }
        const std::size_t dot = name.rfind('.');
        // The part from the last dot is compared, so "News.URL" is taken and "news.url.txt" is
        // not.
        if (dot == std::string::npos || !text::EqualsIgnoreCase(name.substr(dot), ".url")) {
            continue;
        }
        paths_.push_back(path);
        auto* leaf = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        QString text = FileNameText(path);
        leaf->setText(0, text.left(text.lastIndexOf(u'.')));
        // The path was appended just above, so its index is the size less one. paths_ must not be
        // reordered or shortened while the tree exists.
        leaf->setData(0, Qt::UserRole, static_cast<int>(paths_.size() - 1));
        leaf->setSizeHint(0, QSize(0, kRowHeight));
    }
    openFolders_.pop_back();
}

// Disables OK on a folder and enables it on a file. With nothing selected the button stays as it
// was, which is why accept tests the selection again.
void FavoritesImportDialog::SelectionChanged() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (!selected.isEmpty()) {
        ok_->setEnabled(selected.front()->data(0, Qt::UserRole).toInt() != kFolderNumber);
    }
}

void FavoritesImportDialog::accept() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    QTreeWidgetItem* node = selected.front();
    const int number = node->data(0, Qt::UserRole).toInt();
    // Folders end here with their negative number, and the dialog stays open.
    if (number < 0 || static_cast<std::size_t>(number) >= paths_.size()) {
        return;
    }
    const fs::path& file = paths_[static_cast<std::size_t>(number)];
    // The file is read now and not while the tree is filled, so it may have vanished or hold no
    // suitable address. The message then leaves the dialog open for another choice.
    std::optional<std::string> url = ReadShortcutUrl(file, acceptHttps_);
    if (!url) {
        boxes_.Show(
            this,
            text::FromUtf8(file.string()) + text::FromUtf8("からURLを取り出すのに失敗しました"),
            text::FromUtf8("お気に入りからアイテムを追加"), ui::MB_ICONINFORMATION);
        return;
    }
    // The name is the node's text, thus without ".url", converted to ANSI before it is cut because
    // the limit counts bytes. It has to be stored before the base class closes the dialog, as Pick
    // reads it afterwards.
    choice_ =
        FavoriteChoice{fields::CutToBytes(text::QStringToAnsi(node->text(0)), kNameBytes), *url};
    QDialog::accept();
}

}  // namespace kavo::settings
