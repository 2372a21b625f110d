/*
 * Makes windows discoverable across processes by using the session bus as the registry: owning a
 * bus name is what announces a window. AnnouncedWindow registers an endpoint object, claims the
 * name and enters its handler in a process-wide table; its destructor undoes this. FindWindows
 * filters the bus's name list by class prefix and returns handles, which the send, post and
 * process-id calls take. SendMessage calls the handler directly when the window belongs to the
 * calling thread and otherwise goes over the bus to WindowEndpoint. PostMessage takes the bus
 * route even for local windows, and the endpoint then queues the handler call.
 */
#include "platform/ui/WindowFinder.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/text/AsciiText.h"

// On the bus a window is a name of its own, "org.kavo.Window.c_<class>.w<pid>_<n>" (the class
// in lower case, as class names compare without case), with an object at
// "/org/kavo/Window/w<pid>_<n>" that takes the methods SendMessage(u msg, t wParam, x lParam)
// -> x and PostMessage(u, t, x) (no reply).

namespace kavo::ui {

namespace {

constexpr char kInterface[] = "org.kavo.Window1";
constexpr char kPathPrefix[] = "/org/kavo/Window/";
constexpr char kNamePrefix[] = "org.kavo.Window.c_";
// Keeps names within the bus's limit of 255 bytes: 18 for the prefix, 128 for the class, a dot and
// at most 42 for "w<pid>_<n>" make 189.
constexpr std::size_t kMaxClassName = 128;

// A dot must not get through, since it would add an element to the bus name and upset the prefix
// match and PathOf. The explicit ranges also keep the test independent of the locale.
bool ValidClassName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxClassName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
           });
}

// "Main" gives "org.kavo.Window.c_main.". The closing dot stops a search for "main" from matching
// a class "mainframe", and the "c_" allows a class that starts with a digit, which a bus name
// element may not.
QString ClassPrefix(std::string_view className) {
    return QLatin1String(kNamePrefix) + QString::fromStdString(text::ToLowerAscii(className)) +
           QLatin1Char('.');
}

// The window's object path: its name's last element under kPathPrefix.
QString PathOf(const QString& busName) {
    // "org.kavo.Window.c_main.w120_3" gives "/org/kavo/Window/w120_3". Sender and announcer both
    // derive the path this way, so a handle needs to carry only the name.
    return QLatin1String(kPathPrefix) + busName.section(QLatin1Char('.'), -1);
}

// A failed query counts as not owned.
bool Owned(QDBusConnection& bus, const QString& name) {
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// The windows of this process by bus name, so that a send to one of them is a direct call.
struct LocalWindows {
    std::mutex mutex;
    // The handler pointer leads into the window's State, so an entry must be erased, under the
    // mutex, before that State is destroyed. The thread is the one that created the window.
    std::map<std::string, std::pair<WindowMessageHandler*, QThread*>> windows;
};

LocalWindows& Locals() {
    static LocalWindows locals;
    return locals;
}

// Receives raw method calls for one window's path and decodes them itself. Returning false from
// handleMessage tells Qt that the call was not handled, so a wrong interface, member or argument
// count never reaches the handler.
class WindowEndpoint final : public QDBusVirtualObject {
  public:
    explicit WindowEndpoint(WindowMessageHandler handler) : handler_(std::move(handler)) {}
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() != QLatin1String(kInterface)) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        if (args.size() != 3) {
            return false;
        }
        const auto msg = args[0].toUInt();
        const auto wParam = static_cast<std::uintptr_t>(args[1].toULongLong());
        const auto lParam = static_cast<std::intptr_t>(args[2].toLongLong());
        if (message.member() == QLatin1String("PostMessage")) {
            Post(msg, wParam, lParam);
            return true;
        }
        if (message.member() != QLatin1String("SendMessage")) {
            return false;
        }
        // The handler may end the window: nothing of it is used after the call.
        WindowMessageHandler handler = handler_;
        // A window without a handler still replies, with 0, so the sender does not wait for its
        // timeout.
        const std::intptr_t result = handler ? handler(msg, wParam, lParam) : 0;
        QDBusConnection(connection)
            .send(message.createReply(QVariant::fromValue(qlonglong(result))));
        return true;
    }

    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
        // Queuing lets the bus call finish before the handler runs. With the endpoint as context,
        // Qt drops the call if the endpoint is deleted first.
        QMetaObject::invokeMethod(
            this,
            [this, msg, wParam, lParam] {
                // Copied for the same reason as in handleMessage: the destructor clears handler_,
                // which would otherwise destroy the function while it runs.
                WindowMessageHandler handler = handler_;
                if (handler) {
                    handler(msg, wParam, lParam);
                }
            },
            Qt::QueuedConnection);
    }

    WindowMessageHandler handler_;
};

struct Window {
    std::uint64_t pid = 0;
    std::uint64_t serial = 0;
    QString name;
};

// "w<pid>_<n>" of a window's name, for ordering: by process, then in announcement order.
Window Parse(const QString& name) {
    Window w;
    w.name = name;
    const QString last = name.section(QLatin1Char('.'), -1);
    const qsizetype underscore = last.indexOf(QLatin1Char('_'));
    // For "w120_3" the underscore is at 4, giving pid 120 and serial 3. The check above 1 demands
    // something between "w" and "_"; a name of another shape keeps zeros and sorts first.
    if (last.startsWith(QLatin1Char('w')) && underscore > 1) {
        w.pid = last.mid(1, underscore - 1).toULongLong();
        w.serial = last.mid(underscore + 1).toULongLong();
    }
    return w;
}

QDBusMessage MessageCall(const WindowHandle& window, const char* method, std::uint32_t msg,
                         std::uintptr_t wParam, std::intptr_t lParam) {
    const QString name = QString::fromStdString(window.busName);
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, PathOf(name), QLatin1String(kInterface), QLatin1String(method));
    // The exact Qt types matter, as they produce the bus signature "utx" on 32-bit and 64-bit
    // builds alike.
    call << QVariant::fromValue(uint(msg)) << QVariant::fromValue(qulonglong(wParam))
         << QVariant::fromValue(qlonglong(lParam));
    // A window that is gone should fail, not make the bus try to start a service of that name.
    call.setAutoStartService(false);
    return call;
}

// Filters out empty handles, such as that of a window which was not announced, before the bus is
// asked.
bool MayBeWindowName(const std::string& name) {
    return name.rfind(kNamePrefix, 0) == 0;
}

}  // namespace

// Lives on the heap, so the address of `handler` stored in the local table stays fixed. `endpoint`
// is owned here but released by the destructor, because it may have to outlive this State.
struct AnnouncedWindow::State {
    std::string className;
    WindowHandle handle;
    bool announced = false;
    WindowEndpoint* endpoint = nullptr;
    WindowMessageHandler handler;
};

AnnouncedWindow::AnnouncedWindow(std::string className, WindowMessageHandler handler)
    : state_(std::make_unique<State>()) {
    static std::atomic<std::uint64_t> serial{0};
    state_->className = std::move(className);
    // The handler is kept twice: this copy serves direct calls, and the one moved into the
    // endpoint serves the bus. State held by value inside the function object is therefore not
    // shared between the two.
    state_->handler = handler;
    // Each early return leaves `announced` false and the handle empty, and the object can still be
    // destroyed normally.
    if (!ValidClassName(state_->className) || !QCoreApplication::instance()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The atomic counter tells apart windows created on different threads, and the pid separates
    // processes.
    const QString name =
        ClassPrefix(state_->className) +
        QStringLiteral("w%1_%2").arg(qulonglong(::getpid())).arg(qulonglong(++serial));
    state_->endpoint = new WindowEndpoint(std::move(handler));
    // The object is registered before the name is claimed, so whoever finds the name can already
    // reach the object behind it.
    if (!bus.registerVirtualObject(PathOf(name), state_->endpoint, QDBusConnection::SingleNode)) {
        return;
    }
    // Without queueing, a name that is already taken fails at once instead of being granted later,
    // and no other process may take the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(PathOf(name));
        return;
    }
    state_->handle.busName = name.toStdString();
    state_->announced = true;
    std::lock_guard lock(Locals().mutex);
    Locals().windows[state_->handle.busName] = {&state_->handler, QThread::currentThread()};
}

AnnouncedWindow::~AnnouncedWindow() {
    if (state_->announced) {
        {
            // The entry goes first, so no new direct send can pick up a pointer to the handler
            // that is about to die. The inner scope frees the mutex before the bus calls.
            std::lock_guard lock(Locals().mutex);
            Locals().windows.erase(state_->handle.busName);
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString name = QString::fromStdString(state_->handle.busName);
        bus.interface()->unregisterService(name);
        bus.unregisterObject(PathOf(name));
    }
    if (state_->endpoint) {
        // Messages still queued find no handler; one being handled may still be on the stack.
        state_->endpoint->handler_ = nullptr;
        if (QCoreApplication::instance()) {
            state_->endpoint->deleteLater();
        } else {
            // Without an application no event loop can be counted on to carry out deleteLater.
            delete state_->endpoint;
        }
    }
}

bool AnnouncedWindow::IsAnnounced() const {
    return state_->announced;
}

const std::string& AnnouncedWindow::ClassName() const {
    return state_->className;
}

WindowHandle AnnouncedWindow::Handle() const {
    return state_->handle;
}

std::vector<WindowHandle> FindWindows(std::string_view className) {
    if (!ValidClassName(className) || !QCoreApplication::instance()) {
        return {};
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {};
    }
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid()) {
        return {};
    }
    const QString prefix = ClassPrefix(className);
    std::vector<Window> found;
    for (const QString& name : names.value()) {
        // Anything with a further dot after the prefix is not of the form "w<pid>_<n>" and is
        // skipped.
        if (name.startsWith(prefix) && name.indexOf(QLatin1Char('.'), prefix.size()) < 0) {
            found.push_back(Parse(name));
        }
    }
    // Comparing numbers puts serial 2 before serial 10, which the text order of the names would
    // reverse. FindWindow relies on this order for its first match.
    std::sort(found.begin(), found.end(), [](const Window& a, const Window& b) {
        return std::tie(a.pid, a.serial, a.name) < std::tie(b.pid, b.serial, b.name);
    });
    std::vector<WindowHandle> handles;
    for (const Window& w : found) {
        handles.push_back({w.name.toStdString()});
    }
    return handles;
}

std::optional<WindowHandle> FindWindow(std::string_view className) {
    std::vector<WindowHandle> windows = FindWindows(className);
    if (windows.empty()) {
        return std::nullopt;
    }
    return windows.front();
}

std::optional<std::intptr_t> SendMessage(const WindowHandle& window, std::uint32_t msg,
                                         std::uintptr_t wParam, std::intptr_t lParam,
                                         int timeoutMs) {
    if (!MayBeWindowName(window.busName) || !QCoreApplication::instance()) {
        return std::nullopt;
    }
    WindowMessageHandler local;
    {
        std::lock_guard lock(Locals().mutex);
        auto it = Locals().windows.find(window.busName);
        // A window of another thread in this process goes over the bus instead, so that its
        // handler still runs on its own thread.
        if (it != Locals().windows.end() && it->second.second == QThread::currentThread()) {
            local = *it->second.first;
        }
    }
    if (local) {
        // Called on a copy with the mutex released: a handler may destroy its own window or
        // announce another, and both lock the same mutex.
        return local(msg, wParam, lParam);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    const QDBusMessage call = MessageCall(window, "SendMessage", msg, wParam, lParam);
    QDBusMessage reply;
    // Only the application's main thread keeps handling events while it waits; other threads
    // simply block.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        reply = bus.call(call, QDBus::Block, timeoutMs);
    } else {
        // As a sent message does, the wait goes on handling what comes to this thread.
        QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
        if (!pending.isFinished()) {
            QEventLoop loop;
            QDBusPendingCallWatcher watcher(pending);
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop,
                             &QEventLoop::quit);
            if (!pending.isFinished()) {
                // User input is held back until the loop ends, while timers, queued calls and bus
                // messages go on. Other handlers can therefore run before SendMessage returns, and
                // callers must be ready for that.
                loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
            }
        }
        reply = pending.reply();
    }
    // Timeouts and vanished windows arrive as error messages and become nullopt, which stays
    // distinct from a handler that returned 0.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    return static_cast<std::intptr_t>(reply.arguments().front().toLongLong());
}

std::optional<std::int64_t> WindowProcessId(const WindowHandle& window) {
    if (!MayBeWindowName(window.busName) || !QCoreApplication::instance()) {
        return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    const QDBusReply<uint> pid =
        bus.interface()->servicePid(QString::fromStdString(window.busName));
    if (!pid.isValid() || pid.value() == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(pid.value());
}

bool PostMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam,
                 std::intptr_t lParam) {
    if (!MayBeWindowName(window.busName) || !QCoreApplication::instance()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A posted message brings no reply, so a missing window has to be detected beforehand. True
    // means that the message was handed over, not that the handler has run.
    if (!bus.isConnected() || !Owned(bus, QString::fromStdString(window.busName))) {
        return false;
    }
    return bus.send(MessageCall(window, "PostMessage", msg, wParam, lParam));
}

}  // namespace kavo::ui
