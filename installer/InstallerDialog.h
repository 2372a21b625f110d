#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>

#include "installer/ComRegistration.h"

class QLineEdit;
class QPushButton;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::installer {

// What the dialog uses, handed in so that a test can build one without the program.
struct InstallerContext {
    std::filesystem::path programFolder;  // where Oskel, regsvr32 and the libraries are
    std::filesystem::path applications;   // where the desktop launchers go
    ui::MessageBoxService* messageBoxes = nullptr;
    ChildRunner runChild = RunChild;
    std::function<bool()> anyProgramRunning;
    std::function<void()> closeRunningPrograms;

    // The real ones: this program's folder, the user's applications folder, the window finder.
    static InstallerContext ForThisProcess(ui::MessageBoxService& messageBoxes);
};

// The dialog "Tovelのインストール/アンインストール": where the three COM files are registered, and
// the buttons that register or unregister all three. Object names, for tests: "tovel", "oskel",
// "pellis" (the status fields), "install", "uninstall", "cancel".
class InstallerDialog : public QDialog {
    Q_OBJECT
  public:
    explicit InstallerDialog(InstallerContext context, QWidget* parent = nullptr);

    void Install();
    void Uninstall();

  private:
    void ShowRegistration();
    // Asks before closing running programs; false when the user declined.
    bool CloseRunningPrograms();
    void Finish(bool success, const char* successCaption, const char* successText,
                const char* failureCaption, const char* failureText);

    InstallerContext context_;
    std::array<QLineEdit*, kComFiles.size()> places_{};
    QPushButton* install_ = nullptr;
    QPushButton* uninstall_ = nullptr;
};

// The start of the program: the browser version check (with its messages), then the dialog.
// Returns the exit code.
int RunInstaller(InstallerContext context);

}  // namespace kavo::installer
