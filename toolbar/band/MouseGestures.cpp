/*
 * Turns a right-button stroke in the page into a browser action. The unit registers its handlers
 * with the toolbar when it is built: the press handler stores the start point, and the release
 * handler passes both points to RecogniseStroke, looks up the action name set for the direction
 * and runs it on the toolbar's browser. The press must therefore come before the release it
 * belongs to. The gestures setting is read anew at each release, completed document and menu
 * preparation, so a change takes effect at once.
 */
#include "toolbar/band/MouseGestures.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <cmath>

#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AsciiText.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

// cos 45 degrees, as the direction rule compares it.
constexpr double kDiagonal = 0.7071;

// The horizontal coordinate of a mouse message. The signed cast matters once the pointer is left
// of the client area: 0xFFFB becomes -5, not 65531.
std::int16_t LowWord(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF));
}

// The vertical coordinate, from the upper 16 bits: 0x000A0005 holds y = 10 and x = 5.
std::int16_t HighWord(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
}

class MouseGestures final : public ToolBarUnit {
  public:
    explicit MouseGestures(CKavoToolBar& toolbar) : toolbar_(toolbar) {
        BrowserEventOrder& events = toolbar.Events();
        // Whether this press begins a stroke is known only at the release, so it is not taken
        // here. The point is stored even with gestures off.
        events.AddContentInput(KM_CONTENT_RBUTTONDOWN, [this](std::uintptr_t, std::intptr_t l) {
            startX_ = LowWord(l);
            startY_ = HighWord(l);
            return false;
        });
        events.AddContentInput(KM_CONTENT_RBUTTONUP,
                               [this](std::uintptr_t, std::intptr_t l) { return Release(l); });
        // Page scripts that watch mouse presses would fight the strokes.
        events.AddDocumentComplete(
            DocumentCompleteSlot::PageMouse, [this](const DocumentCompleteEvent& event) {
                // An empty value removes the page's own handler on the document; with gestures off
                // the page keeps it.
                if (toolbar_.Settings().gestures) {
                    IgnoreFailure(event.document->put_onmousedown(com::Variant()),
                                  "the page's handler then stays");
                }
            });
        toolbar.Menu().AddCommand(command::kGestures, [this] {
            toolbar_.Settings().gestures = !toolbar_.Settings().gestures;
        });
        toolbar.Menu().AddPreparer(kMainMenu, [this](QMenu& menu) {
            if (QAction* item = FindCommand(menu, command::kGestures)) {
                item->setCheckable(true);
                item->setChecked(toolbar_.Settings().gestures);
            }
        });
    }

  private:
    // Returns true once a stroke is recognised, even if its action is NoWork or there is no
    // browser; a short stroke or gestures being off gives false.
    bool Release(std::intptr_t lParam) {
        const ToolBarSettings& settings = toolbar_.Settings();
        if (!settings.gestures) {
            return false;
        }
        const std::optional<GestureDirection> direction = RecogniseStroke(
            startX_, startY_, LowWord(lParam), HighWord(lParam), settings.gestureSensitivity);
        if (!direction) {
            return false;
        }
        // The direction's numeric value is the index, so the order of GestureDirection and of
        // gestureActions must agree.
        const GestureAction action =
            GestureActionByName(settings.gestureActions[static_cast<std::size_t>(*direction)]);
        if (browser::IWebBrowser2* browser = toolbar_.Browser()) {
            RunGestureAction(action, *browser);
        }
        return true;
    }

    CKavoToolBar& toolbar_;
    std::int16_t startX_ = 0;
    std::int16_t startY_ = 0;
};

}  // namespace

GestureAction GestureActionByName(std::string_view name) {
    static constexpr std::pair<std::string_view, GestureAction> kNames[] = {
        {"Back", GestureAction::Back},         {"Forward", GestureAction::Forward},
        {"Close", GestureAction::Close},       {"Reload", GestureAction::Reload},
        {"Stop", GestureAction::Stop},         {"Maximize", GestureAction::Maximize},
        {"Minimize", GestureAction::Minimize},
    };
    for (const auto& [word, action] : kNames) {
        if (text::EqualsNoCaseAscii(name, word)) {
            return action;
        }
    }
    return GestureAction::NoWork;
}

std::optional<GestureDirection> RecogniseStroke(std::int16_t x0, std::int16_t y0, std::int16_t x1,
                                                std::int16_t y1, int sensitivity) {
    const int dx = static_cast<int>(x1) - x0;
    const int dy = static_cast<int>(y1) - y0;
    // Squared as double because a difference can reach 65535, whose square does not fit in a
    // 32-bit int.
    const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // A length equal to the sensitivity is still a click. With a sensitivity of 0 or more this
    // also keeps d above zero for the division below.
    if (!(d > sensitivity)) {
        return std::nullopt;
    }
    // The sine of the stroke's angle to the horizontal; y grows downwards, so positive means down.
    // From (0, 0) to (30, 40), d is 50 and the ratio 0.8, which is Down; to (40, 30) it is 0.6,
    // which is Right. An exact diagonal is about 0.70711, just over the limit, and counts as
    // vertical.
    const double ratio = dy / d;
    if (ratio > kDiagonal) {
        return GestureDirection::Down;
    }
    if (ratio < -kDiagonal) {
        return GestureDirection::Up;
    }
    return dx <= 0 ? GestureDirection::Left : GestureDirection::Right;
}

void RunGestureAction(GestureAction action, browser::IWebBrowser2& browser) {
    switch (action) {
        case GestureAction::NoWork:
            return;
        case GestureAction::Back:
            IgnoreFailure(browser.GoBack(), "at the end of the history nothing happens");
            return;
        case GestureAction::Forward:
            IgnoreFailure(browser.GoForward(), "at the end of the history nothing happens");
            return;
        case GestureAction::Close:
            IgnoreFailure(browser.Quit(), "a window that does not close stays");
            return;
        case GestureAction::Reload:
            IgnoreFailure(browser.Refresh(), "the page stays as it is");
            return;
        case GestureAction::Stop:
            IgnoreFailure(browser.Stop(), "the page goes on loading");
            return;
        // These two act on the frame window rather than through a browser method, so they go on
        // below the switch.
        case GestureAction::Maximize:
        case GestureAction::Minimize:
            break;
    }
    std::int32_t handle = 0;
    QWidget* frame = browser.get_HWND(&handle) == com::S_OK ? browser::WidgetOf(handle) : nullptr;
    if (frame == nullptr) {
        return;
    }
    if (action == GestureAction::Minimize) {
        frame->showMinimized();
    } else if (frame->isMaximized()) {
        // Maximize works as a toggle: a second stroke brings the window back to its normal size.
        frame->showNormal();
    } else {
        frame->showMaximized();
    }
}

std::unique_ptr<ToolBarUnit> MakeMouseGestures(CKavoToolBar& toolbar) {
    return std::make_unique<MouseGestures>(toolbar);
}

}  // namespace kavo::tovel
