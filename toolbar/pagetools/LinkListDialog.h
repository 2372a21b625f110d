#pragma once

// The link list dialog (resource 104): the page links in a list, a check box that keeps only the
// links of the current page's host, and a double click (or Enter) that picks one; Shift held
// opens it in a new window.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavo::pagetools {

inline constexpr std::uint32_t kCommandLinkList = 32808;
inline constexpr int kLinkListDialogId = 104;
inline constexpr int kLinkListId = 202;
inline constexpr int kSameHostBoxId = 208;
inline constexpr int kLinkColumnWidth = 430;
inline constexpr std::size_t kMaxLinkBytes = 999;

struct LinkChoice {
    std::string url;  // CP932
    bool newWindow = false;
};

// The host of an address as the list compares it (lower case, at most 199 bytes); empty when the
// address cannot be cracked.
std::string LinkHost(const std::string& url);

class CLinkListDialog final : public QDialog {
    Q_OBJECT
  public:
    // `links` in list order; `location` is the browser's LocationURL (CP932).
    CLinkListDialog(QWidget* owner, std::vector<std::string> links, std::string location);

    // The link picked when the dialog ended with OK.
    const std::optional<LinkChoice>& Choice() const { return choice_; }
    QTreeWidget* List() const { return list_; }
    QCheckBox* SameHostBox() const { return sameHost_; }
    // The texts shown, top to bottom.
    std::vector<std::string> Shown() const;

    // Runs the dialog modally, owned by and centred on the active window.
    static std::optional<LinkChoice> Run(std::vector<std::string> links, std::string location);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Fill();
    void SortByColumn();
    void ShowList();
    void Pick(QTreeWidgetItem* item);

    std::vector<std::string> links_;
    std::string locationHost_;
    std::vector<std::string> shown_;
    QTreeWidget* list_;
    QCheckBox* sameHost_;
    std::optional<LinkChoice> choice_;
};

}  // namespace kavo::pagetools
