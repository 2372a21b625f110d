/*
 * Sends desktop notices over D-Bus and runs a notice's action when the user opens it. Notify sends
 * the call without waiting; the reply brings the id the service gave the notice, and the action is
 * stored under that id. The ActionInvoked and NotificationClosed signals then carry the same id,
 * and either one removes the entry, so an action runs at most once.
 */
#include "server/shell/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace kavo::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Servers that understand markup in the body would read "<" and "&" of a page's name as markup.
QString PlainBody(const std::string& utf8) {
    return QString::fromUtf8(utf8).toHtmlEscaped();
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnClosed(uint, uint)));
}

FreedesktopNotifier::~FreedesktopNotifier() {
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnClosed(uint, uint)));
}

void FreedesktopNotifier::Notify(const std::string& summary, const std::string& body,
                                 std::function<void()> onOpen) {
    // With four calls unanswered a fifth notice is dropped, not queued, so a silent service cannot
    // pile up work.
    if (!bus_.isConnected() || pending_ >= kMaxPendingCalls) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The 0 asks for a new notice instead of replacing one, the list pairs the action key
    // "default" with its label, and -1 leaves the display time to the service. The uint type
    // matters, as D-Bus matches argument types exactly.
    call << QStringLiteral("Oskel") << uint{0} << QString() << QString::fromUtf8(summary)
         << PlainBody(body) << QStringList{QStringLiteral("default"), QStringLiteral("開く")}
         << QVariantMap{} << -1;
    ++pending_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onOpen = std::move(onOpen)](QDBusPendingCallWatcher* done) mutable {
                // Runs for errors and timeouts as well, so each call gives its slot back.
                --pending_;
                const QDBusPendingReply<uint> reply = *done;
                done->deleteLater();
                if (reply.isError() || !onOpen) {
                    return;
                }
                if (actions_.size() >= kMaxOpenNotices) {
                    // The map is sorted by id, so the first entry is the oldest notice as long as
                    // the service counts upwards.
                    actions_.erase(actions_.begin());
                }
                actions_[reply.value()] = std::move(onOpen);
            });
}

void FreedesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    const auto found = actions_.find(id);
    if (found == actions_.end() || action != QStringLiteral("default")) {
        return;
    }
    // The action is taken out and its entry erased before it runs, so it may change actions_
    // itself, for example through a nested event loop.
    const std::function<void()> onOpen = std::move(found->second);
    actions_.erase(found);
    onOpen();
}

void FreedesktopNotifier::OnClosed(uint id, uint) {
    actions_.erase(id);
}

}  // namespace kavo::shell
