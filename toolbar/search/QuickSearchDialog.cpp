/*
 * Runs a modal dialog and returns what was typed together with how Enter was pressed.
 * RunQuickSearchDialog places the dialog and blocks in exec; keyPressEvent fills the result and
 * closes it. The result stays empty unless Enter was pressed, which is how the caller tells a
 * cancelled dialog from an empty text.
 */
#include "toolbar/search/QuickSearchDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "toolbar/search/QueryDispatch.h"

namespace kavo::search {

QuickSearchDialog::QuickSearchDialog(QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("ショートカット/検索"));
    setProperty("kavoDialogId", kQuickSearchDialogId);
    edit_->setObjectName(QStringLiteral("edit%1").arg(kQuickSearchEditId));
    edit_->setProperty("kavoControl", kQuickSearchEditId);
    edit_->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    edit_->setFocus();
}

void QuickSearchDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        QuickSearch result;
        // Shift is tested first, so Shift+Ctrl+Enter asks for a new window.
        result.mode = (modifiers & Qt::ShiftModifier)     ? kQueryInNewWindow
                      : (modifiers & Qt::ControlModifier) ? kQueryScript
                                                          : kQueryInWindow;
        // The limit counts CP932 bytes after conversion: 999 bytes hold at most 499 double-byte
        // characters.
        result.text = LimitQueryText(text::QStringToAnsi(edit_->text()), kMaxQuickSearchBytes);
        result_ = std::move(result);
        accept();
        return;
    }
    // Escape ends the dialog through QDialog with nothing taken.
    QDialog::keyPressEvent(event);
}

std::optional<QuickSearch> RunQuickSearchDialog(QWidget* parent) {
    QWidget* over = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : parent;
    QuickSearchDialog dialog(over);
    // The size must be settled before the move below, which subtracts half the width and height to
    // centre the dialog.
    dialog.adjustSize();
    if (over != nullptr) {
        const QRect frame = over->frameGeometry();
        dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    dialog.exec();
    return dialog.Result();
}

}  // namespace kavo::search
