#pragma once

#include <QString>
#include <QStringList>

namespace kavo::browser {

// What the engine is started with; read from the browser's settings before the application object
// exists, since the engine takes its switches only once.
struct EngineOptions {
    QString proxy;            // "host:port", empty for a direct connection
    QString proxyBypass;      // hosts that skip the proxy, ";" separated ("<local>" allowed)
    bool disableGpu = false;  // forced on for the offscreen platform
};

// The engine switches for these options: no network traffic of the engine's own (background
// services, component updates), and the sandbox switched off only when running as root.
QStringList EngineSwitches(const EngineOptions& options);

// Sets the engine switches and the application attributes the engine needs. Call once, before the
// QApplication is created.
void PrepareEngine(const EngineOptions& options = {});

}  // namespace kavo::browser
