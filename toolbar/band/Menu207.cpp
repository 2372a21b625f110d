/*
 * Builds the three pop-up menus from flat constant tables and finds items in them again.
 * LoadMenu207 picks a table and Fill turns its rows into actions, storing each command number as
 * the action's data. CommandOf reads that number back, and FindCommand and SubmenuAt reach an item
 * by number or by place, so callers need not keep action pointers.
 */
#include "toolbar/band/Menu207.h"

#include <QAction>
#include <string_view>

namespace kavo::tovel {
namespace {

// One item of the resource: a command, a separator (command 0, no text), or a submenu (command
// 0 and the items that follow up to its End).
struct Item {
    enum Kind { Command, Separator, Submenu, End } kind;
    std::uint32_t command = 0;
    std::u16string_view text;
};

constexpr Item Cmd(std::uint32_t command, std::u16string_view text) {
    return {Item::Command, command, text};
}
constexpr Item Sep() {
    return {Item::Separator, 0, {}};
}
constexpr Item Sub(std::u16string_view text) {
    return {Item::Submenu, 0, text};
}
constexpr Item End() {
    return {Item::End, 0, {}};
}

using namespace command;

// The order of the top-level rows is tied to the submenu positions in Menu207.h. Separators count,
// rows inside a submenu do not: six rows stand before the security submenu, so it is at 6, the
// language submenu at 7, a separator at 8 and the filter submenu at 9. A row added above them
// shifts those constants.
constexpr Item kMain[] = {
    Cmd(kWindowListBar, u"IEをリスト化する (Pellis)"),
    Sep(),
    Cmd(kItemSettings, u"アイテムの設定..."),
    Cmd(kStatusPage, u"各アイテムの状況をIEで見る"),
    Cmd(kNewItem, u"新規アイテムを追加..."),
    Sep(),
    Sub(u"IEセキュリティーON/OFF"),
    Cmd(kScripts, u"スクリプトの実行"),
    Cmd(kActiveX, u"ActiveXコントロールの実行"),
    Cmd(kJava, u"Javaの実行"),
    Cmd(kCookies, u"Cookie"),
    Cmd(kSessionCookies, u"セッションごとのCookie"),
    Sep(),
    Cmd(kReferer, u"Refererを送る"),
    Sep(),
    Cmd(kAllOn, u"すべてONにする"),
    Cmd(kAllOff, u"すべてOFFにする"),
    Sep(),
    Cmd(kKillDialog, u"ダイアログ抑止を使用"),
    End(),
    Sub(u"IE優先言語設定"),
    Cmd(kJapanese, u"日本語(ja)"),
    Cmd(kEnglish, u"英語(en)"),
    End(),
    Sep(),
    Sub(u"HTMLフィルタのON/OFF"),
    Cmd(kNoFilters, u"フィルタがありません"),
    End(),
    Sub(u"コンボボックスの表示設定"),
    Cmd(kComboAllItems, u"すべてのアイテムを表示"),
    Cmd(kComboUpdatedOnly, u"アップデートアイテムのみ表示"),
    Sep(),
    Cmd(kSortNone, u"並べ替えない"),
    Cmd(kSortOpenedOldest, u"最終閲覧日時が古い順に並べる"),
    Cmd(kSortOpenedNewest, u"最終閲覧日時が新しい順に並べる"),
    Cmd(kSortUpdatedOldest, u"更新日時が古い順に並べる"),
    Cmd(kSortUpdatedNewest, u"更新日時が新しい順に並べる"),
    Cmd(kSortCheckedOldest, u"チェック日時が古い順に並べる"),
    Cmd(kSortCheckedNewest, u"チェック日時が時新しい順に並べる"),
    End(),
    Cmd(kGestures, u"マウスジェスチャを使用する"),
    Cmd(kReloadAfterChange, u"設定変更時にリロードする"),
    Cmd(kSave, u"現在の設定を保存"),
    Sep(),
    Cmd(kAddressBarSearch, u"アドレスバー検索をする"),
    Sep(),
    Cmd(kUseChecker, u"HP更新チェッカーを使用する"),
    Cmd(kCheckAll, u"全HP更新チェック強制開始"),
};

constexpr Item kPage[] = {
    Cmd(kOpenSelection, u"選択部分をURLとしてすべて開く"),
    Cmd(kSelectionHtml, u"選択部分のHTMLソース表示"),
    Cmd(kLinkList, u"リンク(Aタグ）をすべて抽出"),
    Sep(),
    Cmd(kTemporaryAllow, u"一時的にこのページのPopupを許可"),
    Cmd(kAllowUrl, u"このURLではPopupを抑制しない"),
    Sep(),
    Cmd(kAddPageAsItem, u"このURLをアイテムに追加"),
};

constexpr Item kPopupCounter[] = {
    Cmd(kTemporaryAllow, u"一時的にこのページのPopupを許可"),
    Cmd(kAllowUrl, u"このURLではPopupを抑制しない"),
    Sep(),
    Cmd(kPopupSuppression, u"Popup抑制機能を使用する"),
};

template <std::size_t N>
void Fill(QMenu& root, const Item (&items)[N]) {
    // The innermost open submenu is at the back and takes the next rows. Each End must close one
    // Sub: an extra one would pop the root and leave back() without an element.
    std::vector<QMenu*> open{&root};
    for (const Item& item : items) {
        QMenu* menu = open.back();
        switch (item.kind) {
            case Item::Command: {
                QAction* action = menu->addAction(
                    QString::fromUtf16(item.text.data(), static_cast<qsizetype>(item.text.size())));
                action->setData(static_cast<uint>(item.command));
                break;
            }
            case Item::Separator:
                menu->addSeparator();
                break;
            case Item::Submenu:
                open.push_back(menu->addMenu(QString::fromUtf16(
                    item.text.data(), static_cast<qsizetype>(item.text.size()))));
                break;
            case Item::End:
                open.pop_back();
                break;
        }
    }
}

}  // namespace

// The caller owns the menu, but a parent would delete it too, so it must be let go before the
// parent is destroyed. An unknown index gives null.
std::unique_ptr<QMenu> LoadMenu207(int index, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    switch (index) {
        case kMainMenu:
            Fill(*menu, kMain);
            // The result is used without a null check, so the kNoFilters row has to stay in kMain.
            FindCommand(*menu, kNoFilters)->setEnabled(false);
            break;
        case kPageMenu:
            Fill(*menu, kPage);
            break;
        case kPopupCounterMenu:
            Fill(*menu, kPopupCounter);
            break;
        default:
            return nullptr;
    }
    return menu;
}

std::uint32_t CommandOf(const QAction* action) {
    return action != nullptr && action->data().isValid() ? action->data().toUInt() : 0;
}

// Searches depth first, testing an action before the submenu under it. Ask for a non-zero number:
// 0 would match the first separator or submenu heading.
QAction* FindCommand(const QMenu& menu, std::uint32_t command) {
    for (QAction* action : menu.actions()) {
        if (CommandOf(action) == command) {
            return action;
        }
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindCommand(*sub, command)) {
                return found;
            }
        }
    }
    return nullptr;
}

QMenu* SubmenuAt(const QMenu& menu, int position) {
    // Separators hold a place in this list: in the main menu, 5 is a separator and gives null, 6
    // gives the security submenu.
    const QList<QAction*> actions = menu.actions();
    return position >= 0 && position < actions.size() ? actions[position]->menu() : nullptr;
}

}  // namespace kavo::tovel
