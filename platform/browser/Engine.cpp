#include "platform/browser/Engine.h"

#include <unistd.h>

#include <QCoreApplication>

namespace kavo::browser {

QStringList EngineSwitches(const EngineOptions& options) {
    QStringList switches = {
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-domain-reliability"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-pings"),
        QStringLiteral("--disable-features=MediaRouter,OptimizationHints,Translate,"
                       "AutofillServerCommunication"),
    };
    // The engine refuses to start its sandbox as root; a normal user keeps it.
    if (::geteuid() == 0) {
        switches << QStringLiteral("--no-sandbox");
    }
    if (options.disableGpu) {
        switches << QStringLiteral("--disable-gpu");
    }
    if (!options.proxy.isEmpty()) {
        switches << QStringLiteral("--proxy-server=") + options.proxy;
        if (!options.proxyBypass.isEmpty()) {
            switches << QStringLiteral("--proxy-bypass-list=") + options.proxyBypass;
        }
    } else {
        switches << QStringLiteral("--no-proxy-server");
    }
    return switches;
}

void PrepareEngine(const EngineOptions& options) {
    EngineOptions effective = options;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
        effective.disableGpu = true;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const QString& s : EngineSwitches(effective)) {
        if (!flags.contains(s.toUtf8())) {
            flags += ' ' + s.toUtf8();
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace kavo::browser
