#pragma once

// The result of an engine analysis ("検索エンジンの解析結果"): the user names the engine, may
// pick a shortcut character, and sees the `item` text for "SearchEngine.xml", which they can
// copy or have added to the end of their list.

#include <QDialog>
#include <filesystem>
#include <optional>

#include "toolbar/search/EngineAnalysis.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::search {

inline constexpr int kAnalysisDialogId = 108;
inline constexpr int kAnalysisNameEditId = 212;
inline constexpr int kAnalysisItemTextId = 213;
inline constexpr int kAnalysisKeyListId = 215;
// The longest engine name taken, in bytes.
inline constexpr std::size_t kMaxAnalysisNameBytes = 299;

class EngineAnalysisDialog final : public QDialog {
    Q_OBJECT

  public:
    EngineAnalysisDialog(QWidget* parent, AnalysedEngine engine, std::filesystem::path engineFile,
                         ui::MessageBoxService& messages);

    QLineEdit* NameEdit() const { return name_; }
    QComboBox* KeyList() const { return keys_; }
    QPlainTextEdit* ItemText() const { return itemText_; }
    QPushButton* AddButton() const { return add_; }

    // The chosen shortcut character, if any.
    std::optional<char> Key() const;
    // The item text as shown (CP932, CR LF line ends).
    std::string Item() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Rebuild();
    void AddToList();

    AnalysedEngine engine_;
    std::filesystem::path engineFile_;
    ui::MessageBoxService& messages_;
    QLineEdit* name_;
    QComboBox* keys_;
    QPlainTextEdit* itemText_;
    QPushButton* add_;
};

// Shows the dialog modally over the active window.
void RunEngineAnalysisDialog(QWidget* owner, const AnalysedEngine& engine,
                             const std::filesystem::path& engineFile,
                             ui::MessageBoxService& messages);

}  // namespace kavo::search
