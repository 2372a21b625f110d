#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace kavo::browser {

// The window class of the page's input widget, which bands look for among the descendants of the
// browser window and hook (an event filter sees every mouse and key event first and may swallow
// it).
inline const QString kContentWindowClass = QStringLiteral("Internet Explorer_Server");

// The stand-in of posting a message from a hook of the content window to another window: `report`
// runs later on the event loop, in posting order, and only while `receiver` lives. Reports about a
// mouse press or release are held until the page has handled that input, so a window the page
// opens in answer to a click is requested before the click's reports are handled. For any other
// widget this is a plain queued call.
void PostContentReport(QWidget* contentWindow, QObject* receiver, std::function<void()> report);

// Set by the browser on each content window: the object that holds reports, and the function that
// hands it one (false when the gate no longer serves that window). Kept as properties of the
// widget, so that libraries loaded into the browser reach the browser's gate.
using ContentReportPoster = bool (*)(QObject* gate, QWidget* contentWindow, QObject* receiver,
                                     const std::function<void()>& report);
void SetContentReportGate(QWidget* contentWindow, QObject* gate, ContentReportPoster poster);

}  // namespace kavo::browser
