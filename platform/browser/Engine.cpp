#include "platform/browser/Engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>

namespace kavo::browser {

QStringList EngineSwitches(const EngineOptions& options) {
    QStringList switches = {
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-domain-reliability"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-pings"),
        // The engine's own pages (errors, forms' messages) in the suite's language.
        QStringLiteral("--lang=ja"),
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
    // The engine prints its start-up parameters as information; a user's terminal is no place
    // for them. Rules the user set through the environment stay in force.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace kavo::browser
