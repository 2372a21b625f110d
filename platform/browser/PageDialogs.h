#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QWidget;

namespace kavo::browser {

// The browser's own dialogs for pages, as the old browser showed them: script alerts and confirms
// are message boxes of the platform's message-box service captioned "Microsoft Internet
// Explorer" (of the dialog class "#32770" when the service shows real ones); a script error
// gives the script error window when the user asked for a notice of every error.
inline const QString kScriptDialogCaption = QStringLiteral("Microsoft Internet Explorer");
// The window class of the message boxes the page's dialogs show.
inline const QString kDialogWindowClass = QStringLiteral("#32770");
inline const QString kScriptErrorWindowClass = QStringLiteral("Internet Explorer_TridentDlgFrame");
inline const QString kScriptErrorTitle =
    QStringLiteral("Internet Explorer \u30B9\u30AF\u30EA\u30D7\u30C8 \u30A8\u30E9\u30FC");

// `window.alert`: an OK box with the warning icon, owned by `owner`'s window.
void ShowScriptAlert(QWidget* owner, const QString& message);
// `window.confirm` (and the leave-page question): OK and Cancel; true for OK.
bool ShowScriptConfirm(QWidget* owner, const QString& message);

// What the script error window tells.
struct ScriptErrorInfo {
    QString message;
    int line = 0;
    QString source;  // the script's or page's address
};

// The script error window: a small window of its own ("Internet Explorer_TridentDlgFrame") that
// does not hold the page up; it closes with its button or when asked to close. One per browser
// window: a later error replaces the text of the one shown.
class ScriptErrorWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ScriptErrorWindow(QWidget* owner);
    void SetError(const ScriptErrorInfo& error);
    QString Text() const;

  private:
    QLabel* text_;
};

// Shows (or updates) the script error window of `owner`'s window; returns it.
ScriptErrorWindow* ShowScriptError(QWidget* owner, const ScriptErrorInfo& error);

class BrowserWindow;

// Connects a window's page to the script error window: each uncaught script error shows it when
// `wanted()` says the user asked for a notice of every error.
void ConnectScriptErrors(BrowserWindow& window, std::function<bool()> wanted);

}  // namespace kavo::browser
