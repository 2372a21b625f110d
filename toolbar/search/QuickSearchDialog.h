#pragma once

// The quick-search dialog ("ショートカット/検索"): one edit box whose text goes to the query
// dispatch; Shift+Enter asks for a new window, Ctrl+Enter for a script command.

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace kavo::search {

inline constexpr int kQuickSearchDialogId = 105;
inline constexpr int kQuickSearchEditId = 204;
// The longest text the dialog hands on, in bytes.
inline constexpr std::size_t kMaxQuickSearchBytes = 999;

struct QuickSearch {
    std::string text;  // CP932
    int mode = 0;      // kQueryInWindow, kQueryInNewWindow or kQueryScript
};

class QuickSearchDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit QuickSearchDialog(QWidget* parent);

    QLineEdit* Edit() const { return edit_; }
    // What OK gave; none after Cancel or before the dialog ended.
    const std::optional<QuickSearch>& Result() const { return result_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLineEdit* edit_;
    std::optional<QuickSearch> result_;
};

// Shows the dialog centred over the active window (or `parent`) and waits for it.
std::optional<QuickSearch> RunQuickSearchDialog(QWidget* parent);

}  // namespace kavo::search
