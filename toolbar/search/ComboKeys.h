#pragma once

// The keys of the toolbar's combo box, as the browser hands them to the band before the box
// sees them: Enter submits the text (Shift: a new window, Ctrl: a script command), every key
// release gives the search bar the text typed so far, and the editing keys stay with the box
// rather than becoming the browser's shortcuts.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/browser/band/BandInterfaces.h"

class QComboBox;

namespace kavo::search {

// The longest text the search bar is given while typing, in bytes.
inline constexpr std::size_t kMaxTypedBytes = 999;

struct ComboKeyTarget {
    QComboBox* combo = nullptr;
    // Posts KM_OPENTEXT with the mode (kQueryInWindow, kQueryInNewWindow, kQueryScript).
    std::function<void(int mode)> submit;
    // The text typed so far (CP932).
    std::function<void(const std::string& text)> typed;
};

class ComboKeys {
  public:
    explicit ComboKeys(ComboKeyTarget target) : target_(std::move(target)) {}

    // True when the key was taken (the browser then leaves it alone).
    bool Translate(const browser::MSG& msg);

  private:
    ComboKeyTarget target_;
};

}  // namespace kavo::search
