#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kavo::browser {

// Which frame an event is about: the top page has an empty path; a frame is named by the keys of
// the frame elements from the top page down to it.
struct FrameId {
    QStringList path;
    bool IsTop() const { return path.isEmpty(); }
    QString Key() const { return path.join(QLatin1Char('/')); }
    friend bool operator==(const FrameId& a, const FrameId& b) { return a.path == b.path; }
};

// A navigation about to start; setting `cancel` stops it.
struct NavigationRequest {
    FrameId frame;
    QUrl url;
    int flags = 0;
    QString targetFrameName;
    QByteArray postData;
    QString headers;
    bool cancel = false;
};

// A window about to be opened (by a page, or by a navigation whose target no frame has);
// setting `cancel` opens none.
struct NewWindowRequest {
    QUrl url;
    bool userInitiated = false;
    bool cancel = false;
    bool openedElsewhere = false;  // a handler opened it in a window of its own (cancel is set)
};

}  // namespace kavo::browser
