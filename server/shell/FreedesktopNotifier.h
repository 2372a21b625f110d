#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "server/engine/DesktopNotifier.h"

namespace kavo::shell {

// Desktop notifications through org.freedesktop.Notifications on a bus (the session bus by
// default). Calls are asynchronous: a service that is missing, slow or silent never holds up
// the caller; at most a few calls wait for an answer at once and further notices are dropped
// meanwhile. Only the service's own ActionInvoked signals run an action.
class FreedesktopNotifier final : public QObject, public engine::DesktopNotifier {
    Q_OBJECT
  public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    void Notify(const std::string& summary, const std::string& body,
                std::function<void()> onOpen) override;
    // Calls sent and not answered yet.
    int PendingCalls() const { return pending_; }

    static constexpr int kMaxPendingCalls = 4;
    static constexpr int kCallTimeoutMs = 10000;
    // Notices whose actions are remembered; older ones lose theirs.
    static constexpr std::size_t kMaxOpenNotices = 16;

  private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    int pending_ = 0;
    std::map<uint, std::function<void()>> actions_;
};

}  // namespace kavo::shell
