#pragma once

// "このURLをアイテムに追加" (32796, the page menu): the page under the mouse becomes a new watched
// page of the checker, named by the page's title. In a frameset the frame under the mouse gives
// the address to check; the page's own address is the one to open.

#include <memory>
#include <optional>
#include <string>

#include "platform/browser/HtmlInterfaces.h"
#include "toolbar/band/ToolBarUnit.h"

class QPoint;

namespace kavo::tovel {

// The longest combined frame address taken, in bytes.
inline constexpr std::size_t kMaxFrameUrlBytes = 1000;

// The address to check for a page at `pageUrl` (CP932) with the mouse at `at` (the content
// window's coordinates): the `src` of the first FRAME, in document order, whose box holds the
// point (edges included), resolved against the page when it holds no "http://"; the page's
// address when the document has no FRAMESET or no frame holds the point.
std::string FrameTargetUrl(browser::IHTMLDocument2* document, const QPoint& at,
                           const std::string& pageUrl);

// The command for a toolbar: registered with its menu.
std::unique_ptr<ToolBarUnit> MakeAddPageAsItem(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
