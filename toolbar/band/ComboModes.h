#pragma once

// The drop-down list of the toolbar's combo box in its three modes: the update items (sorted and
// filtered as the toolbar's settings say), the checker's search history (Shift held, or opened by
// a right click) and the scripts of the script folder (Ctrl held); and what picking an entry
// does in each.

#include <filesystem>
#include <string>
#include <vector>

namespace kavo::tovel {

class CKavoCombo;
class CKavoToolBar;

// The names of the "*.ksp" files of `folder` (cut at their last "."), in the order the file
// system gives them; empty when the folder is missing.
std::vector<std::string> ScriptNames(const std::filesystem::path& folder);

class ComboModes {
  public:
    ComboModes(CKavoToolBar& toolbar, CKavoCombo& combo);

    void OnDropDown();
    void OnCloseUp();
    // A right click on the combo box: the history list.
    void OnContextMenu();

    const std::vector<std::string>& ItemUrls() const { return itemUrls_; }
    bool HistoryMode() const { return historyMode_; }

  private:
    CKavoToolBar& toolbar_;
    CKavoCombo& combo_;
    std::vector<std::string> itemUrls_;
    bool historyMode_ = false;
    bool dropDownByContextMenu_ = false;
};

}  // namespace kavo::tovel
