/*
 * Finds browser message boxes and script error windows among the top-level windows and dismisses
 * those it recognises. Each of the two passes takes a list of guarded pointers for one window
 * class, checks visibility and texts, acts, and counts. Texts are compared as CP932 bytes, so the
 * constants must stay in that encoding whatever the source file uses.
 */
#include "toolbar/pagetools/DialogSuppression.h"

#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/Window.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/DialogItems.h"
#include "platform/ui/MessageBox.h"

namespace kavo::pagetools {

namespace {

// The system's dialog class and the browser's script error window class.
const QString kDialogClass = QStringLiteral("#32770");
const QString kScriptErrorClass = QStringLiteral("Internet Explorer_TridentDlgFrame");

constexpr std::size_t kTitleBytes = 511;
constexpr std::size_t kScriptErrorTitleBytes = 1023;
constexpr std::size_t kTextBytes = 1023;
constexpr int kSafetyTextId = 1032;

// The texts in CP932.
constexpr std::string_view kBrowserTitle = "Microsoft Internet Explorer";
constexpr std::string_view kShortBrowserTitle = "Internet Explorer";
constexpr std::string_view kActiveX = "ActiveX";
constexpr std::string_view kSafe = "\x88\xC0\x91\x53";                                // 安全
constexpr std::string_view kCannotOpen = "\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1";  // 開けません
// 正確に表示されない可能性
constexpr std::string_view kMayNotShow =
    "\x90\xB3\x8A\x6D\x82\xC9\x95\x5C\x8E\xA6\x82\xB3\x82\xEA\x82\xC8\x82\xA2\x89\xC2\x94\x5C"
    "\x90\xAB";
constexpr std::string_view kOffline =
    "\x83\x49\x83\x74\x83\x89\x83\x43\x83\x93\x82\xC5\x82\xCD";  // オフラインでは
// スクリプトを実行しても安全だとマークされている
constexpr std::string_view kMarkedSafe =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67\x82\xF0\x8E\xC0\x8D\x73\x82\xB5\x82\xC4\x82\xE0"
    "\x88\xC0\x91\x53\x82\xBE\x82\xC6\x83\x7D\x81\x5B\x83\x4E\x82\xB3\x82\xEA\x82\xC4\x82\xA2"
    "\x82\xE9";
constexpr std::string_view kScript = "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67";  // スクリプト
constexpr std::string_view kError = "\x83\x47\x83\x89\x81\x5B";                   // エラー

using text::Contains;

std::string ItemText(QWidget* box, int id) {
    return ui::WindowText(ui::DialogItem(box, id), kTextBytes);
}

// Cancel first, then OK: a box with Cancel is cancelled, one with only OK acknowledged.
void Answer(QWidget* box) {
    // The Cancel command can destroy the box. The guarded pointer is then null and OK is not sent
    // to a deleted widget.
    const QPointer<QWidget> alive(box);
    ui::SendDialogCommand(box, ui::IDCANCEL);
    if (alive) {
        ui::SendDialogCommand(box, ui::IDOK);
    }
}

bool Recognised(QWidget* box) {
    const std::string title = ui::WindowText(box, kTitleBytes);
    // A box without a title cannot match any rule below, so it is left alone before its controls
    // are read.
    if (title.empty()) {
        return false;
    }
    if (title == kBrowserTitle) {
        // The title alone is too common to act on, so the message must match as well. A text with
        // "ActiveX" but without the word for safe, and with neither of the other two phrases,
        // leaves the box open.
        const std::string text = ItemText(box, ui::kStaticItemId);
        return (Contains(text, kActiveX) && Contains(text, kSafe)) || Contains(text, kCannotOpen) ||
               Contains(text, kMayNotShow);
    }
    // Here the title is enough, and it may have more text around the phrase; the two browser
    // titles must match exactly.
    if (Contains(title, kOffline)) {
        return true;
    }
    if (title == kShortBrowserTitle) {
        // This kind of box is judged by the control with id 1032, not by the static item used for
        // the longer title.
        return Contains(ItemText(box, kSafetyTextId), kMarkedSafe);
    }
    return false;
}

// The windows of a class as they are now; answering one box may end others, which then drop out.
std::vector<QPointer<QWidget>> WindowsOfClass(const QString& windowClass) {
    // Collected before anything is answered, so the loops do not walk a window list that changes
    // under them.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : browser::TopLevelWindows(windowClass)) {
        windows.emplace_back(w);
    }
    return windows;
}

int ScanDialogBoxes() {
    int answered = 0;
    for (const QPointer<QWidget>& box : WindowsOfClass(kDialogClass)) {
        // The pointer is tested first on each turn, as an earlier answer may have destroyed this
        // box. Hidden boxes are skipped.
        if (box && box->isVisible() && Recognised(box)) {
            Answer(box);
            ++answered;
        }
    }
    return answered;
}

int ScanScriptErrorWindows() {
    int closed = 0;
    for (const QPointer<QWidget>& window : WindowsOfClass(kScriptErrorClass)) {
        if (!window || !window->isVisible()) {
            continue;
        }
        const std::string title = ui::WindowText(window, kScriptErrorTitleBytes);
        // Both words are required: a title that mentions a script but no error stays open.
        if (Contains(title, kScript) && Contains(title, kError)) {
            ui::CloseWindow(window);
            ++closed;
        }
    }
    return closed;
}

}  // namespace

int ScanBrowserDialogs() {
    // A separate statement fixes the order, since C++ does not specify which operand of + is
    // evaluated first.
    const int answered = ScanDialogBoxes();
    return answered + ScanScriptErrorWindows();
}

}  // namespace kavo::pagetools
