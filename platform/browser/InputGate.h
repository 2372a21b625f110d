#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include <QWidget>

namespace kavo::browser {

// Holds the reports that hooks of the content window post about mouse input until the page has
// handled that input. A window that the page opens in answer to a click is therefore requested
// before the click's reports are handled, as it was when the engine handled input synchronously.
//
// Each mouse press or release delivered to the content window is one input. The page's frame
// script acknowledges every input once the input's handlers have run, with the number of windows
// they opened. A report posted while input n was being delivered runs once input n is
// acknowledged and all of its windows have been requested. A window request first runs every
// report of the inputs before the newest one, so those reports still come before it. An input the
// page never acknowledges stops holding reports after `holdLimitMs`.
class InputGate : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultHoldLimitMs = 1000;

    explicit InputGate(QObject* parent = nullptr, int holdLimitMs = kDefaultHoldLimitMs);
    ~InputGate() override;

    // The page's input widget; the gate watches the mouse input it receives. Called again when
    // the engine replaces the widget.
    void SetContentWindow(QWidget* content);
    QWidget* ContentWindow() const { return content_; }

    // A report from a hook: runs `report` on the event loop, in posting order, once the input
    // being delivered now (if any) is handled. Nothing runs when `receiver` is gone by then.
    void Post(QObject* receiver, std::function<void()> report);

    // The ContentReportPoster of the browser's gates.
    static bool PostThroughGate(QObject* gate, QWidget* contentWindow, QObject* receiver,
                                const std::function<void()>& report);

    // From the page: one input handled, with the windows its handlers opened.
    void OnInputHandled(int windowsOpened);

    // Around a window request from the engine.
    void BeforeWindowRequest();
    void AfterWindowRequest();

    // Test and diagnosis view.
    int PendingInputs() const { return static_cast<int>(inputs_.size()); }
    int HeldReports() const { return static_cast<int>(reports_.size()); }

    // Watches the application's events for input to the content window.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Input {
        quint64 seq = 0;
        bool handled = false;
        int windowsExpected = 0;
        QElapsedTimer age;
    };
    struct Report {
        quint64 seq = 0;  // 0: not tied to an input
        QPointer<QObject> receiver;
        std::function<void()> run;
    };

    void Pump();
    void RunReleased();
    void SchedulePump();
    void ExpireOld();

    QPointer<QWidget> content_;
    int holdLimitMs_;
    quint64 nextSeq_ = 1;
    quint64 releasedSeq_ = 0;  // every report with seq <= this may run
    std::deque<Input> inputs_;
    std::deque<Report> reports_;
    int windowsUnmatched_ = 0;  // window requests seen while inputs were pending
    QTimer expiry_;
    bool pumpQueued_ = false;
    bool running_ = false;
};

}  // namespace kavo::browser
