#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kavo::shell {

// Turns the signals that mean "the process is about to be stopped" (SIGTERM, SIGHUP, SIGINT) into
// a call on the thread that owns this object: the signal handler only writes the signal's number
// to a pipe, and a socket notifier on the event loop reads it. One per process.
class SessionSignals : public QObject {
  public:
    using Handler = std::function<void(int signalNumber)>;

    explicit SessionSignals(Handler handler);
    // Puts the default actions back.
    ~SessionSignals() override;

    // False when the pipe or a handler cannot be set up (or another object holds them).
    [[nodiscard]] bool Install();
    bool Installed() const { return installed_; }

  private:
    void ReadPending();

    Handler handler_;
    bool installed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kavo::shell
