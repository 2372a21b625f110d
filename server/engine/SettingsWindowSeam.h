#pragma once

#include <optional>
#include <string>

namespace kavo::engine {

// The fields a new-item property sheet opens with (CP932).
struct NewItemFields {
    std::string name;
    std::string targetUrl;
    std::string openUrl;
};

// What the checker object asks of the server's settings window. The settings window fills this
// in; until a window is attached the checker uses NoSettingsWindow, which shows nothing and
// reports that no window is open.
class SettingsWindowSeam {
  public:
    virtual ~SettingsWindowSeam() = default;

    // Creates the settings window when absent and brings it to the front.
    virtual void ShowSettingsWindow() = 0;
    // Opens the new-item property sheet over the settings window (which is shown first), with
    // `fields` prefilled, or empty when nullopt. The checker calls it only while no property
    // sheet is open.
    virtual void OpenNewItemSheet(const std::optional<NewItemFields>& fields) = 0;
    [[nodiscard]] virtual bool IsSettingsWindowShown() const = 0;
    [[nodiscard]] virtual bool IsPropertySheetShown() const = 0;
};

class NoSettingsWindow final : public SettingsWindowSeam {
  public:
    void ShowSettingsWindow() override {}
    void OpenNewItemSheet(const std::optional<NewItemFields>&) override {}
    bool IsSettingsWindowShown() const override { return false; }
    bool IsPropertySheetShown() const override { return false; }
};

}  // namespace kavo::engine
