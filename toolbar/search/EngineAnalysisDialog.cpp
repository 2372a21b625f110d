/*
 * Shows an analysed search engine in a modal dialog, turns it into item text and can add that text
 * to the list file. A change of the name or the shortcut runs Rebuild, which makes the text from
 * both inputs and the stored engine. Item reads the text back from its box, and AddToList passes
 * it to the list writer, so what is added is what the user sees. A non-empty name enables the add
 * button; a successful add disables it until the next change.
 */
#include "toolbar/search/EngineAnalysisDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "toolbar/search/QueryDispatch.h"
#include "toolbar/search/SearchEngineItemText.h"
#include "toolbar/search/SearchEngineListWriter.h"

namespace kavo::search {
namespace {

// The shortcuts offered run from '!' (33) to '~' (126), 94 characters without a gap. Key relies on
// this: it gets the character by adding the list index to kFirstKey.
constexpr char kFirstKey = '!';
constexpr char kLastKey = '~';

QLabel* Line(const char16_t* text, QWidget* parent) {
    return new QLabel(QString::fromUtf16(text), parent);
}

}  // namespace

EngineAnalysisDialog::EngineAnalysisDialog(QWidget* parent, AnalysedEngine engine,
                                           std::filesystem::path engineFile,
                                           ui::MessageBoxService& messages)
    : QDialog(parent),
      engine_(std::move(engine)),
      engineFile_(std::move(engineFile)),
      messages_(messages),
      name_(new QLineEdit(this)),
      keys_(new QComboBox(this)),
      itemText_(new QPlainTextEdit(this)),
      add_(new QPushButton(QStringLiteral("SearchEngine.xmlに追加"), this)) {
    setWindowTitle(QStringLiteral("検索エンジンの解析結果"));
    setProperty("kavoDialogId", kAnalysisDialogId);
    name_->setObjectName(QStringLiteral("edit%1").arg(kAnalysisNameEditId));
    keys_->setObjectName(QStringLiteral("list%1").arg(kAnalysisKeyListId));
    itemText_->setObjectName(QStringLiteral("edit%1").arg(kAnalysisItemTextId));
    add_->setObjectName(QStringLiteral("addButton"));
    // Read-only, so that the box holds just what Rebuild wrote when Item reads it.
    itemText_->setReadOnly(true);
    itemText_->setMinimumSize(420, 160);

    // The loop can end because kLastKey is 126: c still reaches 127, which fits a signed char.
    for (char c = kFirstKey; c <= kLastKey; ++c) {
        keys_->addItem(QString(QLatin1Char(c)));
    }
    // A combo box selects its first entry when it is filled. Without this, '!' would be chosen
    // before the user picks anything.
    keys_->setCurrentIndex(-1);

    auto* info = new QGroupBox(QStringLiteral("検索エンジンの情報"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("検索エンジン名："), name_);
    form->addRow(QStringLiteral("ショートカット文字："), keys_);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addLayout(form);
    infoLayout->addWidget(itemText_);

    auto* how = new QGroupBox(
        QStringLiteral("検索エンジンを追加する方法（詳細はヘルプファイル参照）"), this);
    auto* howLayout = new QVBoxLayout(how);
    howLayout->addWidget(
        Line(u"１：検索エンジン名に適当な名前を入力(必要ならショートカット文字選択）", how));
    howLayout->addWidget(Line(u"２：検索エンジンの情報に表示されている文字列をコピーする", how));
    howLayout->addWidget(Line(u"３：設定ファイルSearchEngine.xmlをメモ帳などで開く", how));
    howLayout->addWidget(
        Line(u"４：検索エンジンを表示したい場所に２：でコピーしたものを張り付ける", how));

    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("button2"));
    // Enter does nothing: no button is the default.
    close->setAutoDefault(false);
    add_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        Line(u"この検索エンジンを追加するため情報を取得することに成功しました", this));
    layout->addWidget(info);
    layout->addWidget(how);
    layout->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, [this] { Rebuild(); });
    connect(keys_, &QComboBox::currentIndexChanged, this, [this] { Rebuild(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] { AddToList(); });
    // The signals were connected after the list was filled, so nothing has made the text yet. This
    // call does, and it disables the add button while the name is still empty.
    Rebuild();
}

std::optional<char> EngineAnalysisDialog::Key() const {
    const int index = keys_->currentIndex();
    // An index of -1 means no selection. Otherwise index 0 gives '!' and index 32 gives 'A' (33 +
    // 32 = 65).
    if (index < 0 || index > kLastKey - kFirstKey) {
        return std::nullopt;
    }
    return static_cast<char>(kFirstKey + index);
}

// The text box returns its lines separated by a bare LF, whatever was put in, so CR LF is restored
// before the conversion to bytes.
std::string EngineAnalysisDialog::Item() const {
    return text::QStringToAnsi(
        itemText_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

void EngineAnalysisDialog::Rebuild() {
    // The name is converted first because the limit counts bytes, not characters: 299 bytes hold
    // at most 149 two-byte characters. Only the item text uses the shortened name; the edit field
    // keeps what was typed.
    const std::string name =
        LimitQueryText(text::QStringToAnsi(name_->text()), kMaxAnalysisNameBytes);
    itemText_->setPlainText(text::AnsiToQString(
        MakeItemText(name, engine_.href, Key(), engine_.arg, engine_.code, engine_.post)));
    // An item without a name would stand for a submenu in the list.
    add_->setEnabled(!name.empty());
}

void EngineAnalysisDialog::AddToList() {
    std::string reason;
    if (!AddItemToEngineList(engineFile_, Item(), &reason)) {
        messages_.Show(this, text::WideToAnsi(u"検索エンジンを追加できませんでした\n") + reason,
                       text::WideToAnsi(u"検索エンジンの解析"), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // A second click would add the same item again. After a failure the button stays enabled, so
    // the user can retry.
    add_->setEnabled(false);
    messages_.Show(this, text::WideToAnsi(u"SearchEngine.xmlに検索エンジンを追加しました"),
                   text::WideToAnsi(u"検索エンジンの解析"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Both the main Enter key and the keypad one end here. Other keys keep QDialog's handling, such as
// Escape closing the dialog.
void EngineAnalysisDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunEngineAnalysisDialog(QWidget* owner, const AnalysedEngine& engine,
                             const std::filesystem::path& engineFile,
                             ui::MessageBoxService& messages) {
    QWidget* over = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner;
    EngineAnalysisDialog dialog(over, engine, engineFile, messages);
    // The size must be settled before the move, which subtracts half of it from the centre of the
    // window: a dialog 500 wide starts 250 left of that centre.
    dialog.adjustSize();
    if (over != nullptr) {
        dialog.move(over->frameGeometry().center() -
                    QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    dialog.exec();
}

}  // namespace kavo::search
