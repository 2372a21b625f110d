#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>

class QWebEngineNewWindowRequest;
class QWebEnginePage;

namespace kavo::browser {

// The windows a page asked for that no one opened. The engine has made each of them in the
// page's renderer by then, and closing hundreds at once (a page that opens windows in a loop)
// keeps that renderer busy for many seconds, its page answering nothing meanwhile; the cost of
// each close grows with the number of windows still there. So each one is taken into a page of
// its own that loads nothing and runs no scripts, and these pages are closed one at a time, the
// next only once the renderer has answered a call to `owner` after the previous close.
class DiscardedWindows : public QObject {
    Q_OBJECT
  public:
    // Beyond this many held windows, more are left to the engine to close at once.
    static constexpr int kDefaultMaxHeld = 2000;

    explicit DiscardedWindows(QWebEnginePage* owner, int maxHeld = kDefaultMaxHeld);
    ~DiscardedWindows() override;

    // Takes the window of a request no one opened; false when it is left to the engine.
    bool Take(QWebEngineNewWindowRequest& request);

    int Held() const { return static_cast<int>(held_.size()); }

  private:
    // Asks the renderer for an answer; the next window closes when it comes (or after a while).
    void WaitForRenderer();
    void CloseNext();

    QPointer<QWebEnginePage> owner_;
    int maxHeld_;
    std::deque<QWebEnginePage*> held_;
    bool closing_ = false;
    quint64 round_ = 0;  // the call whose answer closes the next window
    QTimer fallback_;    // closes the next one when the renderer does not answer
};

}  // namespace kavo::browser
