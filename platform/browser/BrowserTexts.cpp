/*
 * Relabels the engine's built-in page actions with Japanese texts from one fixed table. Each entry
 * pairs an action with its menu text, and a single loop derives the button text and the tool tip
 * from it. The actions belong to the page passed in, so a new page has to be given its texts
 * again.
 */
#include "platform/browser/BrowserTexts.h"

#include <QAction>
#include <QWebEnginePage>

namespace kavo::browser {

void NameActionsInJapanese(QWebEnginePage* page) {
    struct Name {
        QWebEnginePage::WebAction action;
        const char16_t* text;
    };
    // A mnemonic has to start with exactly "(&", because the loop below cuts the text there.
    // Entries without one, such as "消音", have no access key.
    static const Name kNames[] = {
        {QWebEnginePage::Back, u"戻る(&B)"},
        {QWebEnginePage::Forward, u"進む(&O)"},
        {QWebEnginePage::Stop, u"中止(&P)"},
        {QWebEnginePage::Reload, u"最新の情報に更新(&R)"},
        {QWebEnginePage::ReloadAndBypassCache, u"キャッシュを使わずに更新"},
        {QWebEnginePage::Cut, u"切り取り(&T)"},
        {QWebEnginePage::Copy, u"コピー(&C)"},
        {QWebEnginePage::Paste, u"貼り付け(&P)"},
        {QWebEnginePage::PasteAndMatchStyle, u"書式なしで貼り付け"},
        {QWebEnginePage::Undo, u"元に戻す(&U)"},
        {QWebEnginePage::Redo, u"やり直し(&R)"},
        {QWebEnginePage::SelectAll, u"すべて選択(&A)"},
        {QWebEnginePage::Unselect, u"選択の解除"},
        {QWebEnginePage::OpenLinkInThisWindow, u"開く(&O)"},
        {QWebEnginePage::OpenLinkInNewWindow, u"新しいウィンドウで開く(&N)"},
        {QWebEnginePage::OpenLinkInNewTab, u"新しいウィンドウで開く(&N)"},
        {QWebEnginePage::OpenLinkInNewBackgroundTab, u"後ろのウィンドウで開く"},
        {QWebEnginePage::CopyLinkToClipboard, u"ショートカットのコピー(&T)"},
        {QWebEnginePage::DownloadLinkToDisk, u"対象をファイルに保存(&A)..."},
        {QWebEnginePage::CopyImageToClipboard, u"コピー(&Y)"},
        {QWebEnginePage::CopyImageUrlToClipboard, u"画像のアドレスをコピー"},
        {QWebEnginePage::DownloadImageToDisk, u"名前を付けて画像を保存(&S)..."},
        {QWebEnginePage::CopyMediaUrlToClipboard, u"メディアのアドレスをコピー"},
        {QWebEnginePage::DownloadMediaToDisk, u"名前を付けてメディアを保存..."},
        {QWebEnginePage::ToggleMediaPlayPause, u"再生/一時停止"},
        {QWebEnginePage::ToggleMediaMute, u"消音"},
        {QWebEnginePage::ToggleMediaLoop, u"繰り返し再生"},
        {QWebEnginePage::ToggleMediaControls, u"コントロールの表示"},
        {QWebEnginePage::SavePage, u"名前を付けて保存(&A)..."},
        {QWebEnginePage::ViewSource, u"ソースの表示(&V)"},
        {QWebEnginePage::InspectElement, u"要素の検証"},
        {QWebEnginePage::ExitFullScreen, u"全画面表示の終了"},
    };
    for (const Name& name : kNames) {
        if (QAction* action = page->action(name.action)) {
            const QString text = QString::fromUtf16(name.text);
            action->setText(text);
            // The button face and tool tip drop the mnemonic: "戻る(&B)" shows as "戻る".
            const qsizetype mnemonic = text.indexOf(QStringLiteral("(&"));
            // "中止(&P)" has the mnemonic at index 2, so the first two characters remain. What
            // follows it goes too: "名前を付けて保存(&A)..." also loses its dots. Without a mnemonic
            // indexOf gives -1 and the whole text stays.
            action->setIconText(mnemonic < 0 ? text : text.left(mnemonic));
            // Read back after the icon text is set, so that the tip matches the button.
            action->setToolTip(action->iconText());
        }
    }
}

}  // namespace kavo::browser
