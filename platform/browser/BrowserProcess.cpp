/*
 * Creates the browser windows and the one engine profile they share. The constructor settles the
 * folders, builds the profile and puts the frame scripts into it before OpenWindow can make a
 * first window. OpenWindow lists the window, runs the stored setups on it, shows and announces it,
 * and only then navigates. The list holds guarded pointers, which Windows and FindWindowByName
 * read and each window's destroyed signal prunes.
 */
#include "platform/browser/BrowserProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "platform/browser/BrowserWindow.h"
#include "platform/file/PlatformDir.h"

namespace kavo::browser {

namespace {

// A missing resource gives an empty text after the warning, so its script is still installed,
// without that part.
QString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("browser: missing script %s", qPrintable(path));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript MakeScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(true);
    return script;
}

}  // namespace

BrowserProcess::BrowserProcess(BrowserOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Settled first, since the profile paths below and FavoritesDir are built from it.
    if (options_.platformDir.isEmpty()) {
        options_.platformDir = QString::fromStdString(file::PlatformDir().string());
    }
    if (options_.offTheRecord) {
        // A profile made without a storage name is off the record and keeps its cookies and cache
        // in memory.
        profile_ = new QWebEngineProfile(this);
    } else {
        profile_ = new QWebEngineProfile(QStringLiteral("kavo"), this);
        const QString root = options_.platformDir + QStringLiteral("/Browser");
        QDir().mkpath(root);
        profile_->setPersistentStoragePath(root + QStringLiteral("/Storage"));
        profile_->setCachePath(root + QStringLiteral("/Cache"));
    }
    profile_->setSpellCheckEnabled(false);
    profile_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    profile_->settings()->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    InstallScripts();
}

BrowserProcess::~BrowserProcess() {
    for (const auto& w : windows_) {
        delete w.data();
    }
}

void BrowserProcess::InstallScripts() {
    // qwebchannel.js defines QWebChannel for the frame script of the top frame.
    const QString channel = ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString frame = ReadResource(QStringLiteral(":/kavo/browser/frame.js"));
    const QString dom = ReadResource(QStringLiteral(":/kavo/browser/dom.js"));
    const QString page = ReadResource(QStringLiteral(":/kavo/browser/page.js"));
    QWebEngineScriptCollection* scripts = profile_->scripts();
    // The three sources form one script in a world whose variables the page's own scripts cannot
    // see. The newlines keep a line comment at the end of one source from swallowing the start of
    // the next.
    scripts->insert(MakeScript(QStringLiteral("kavo-frame"),
                               channel + QLatin1Char('\n') + frame + QLatin1Char('\n') + dom,
                               QWebEngineScript::ApplicationWorld));
    scripts->insert(MakeScript(QStringLiteral("kavo-page"), page, QWebEngineScript::MainWorld));
}

QString BrowserProcess::FavoritesDir() const {
    return options_.platformDir + QStringLiteral("/Favorites");
}

void BrowserProcess::AddWindowSetup(std::function<void(BrowserWindow&)> setup) {
    setups_.push_back(std::move(setup));
}

BrowserWindow* BrowserProcess::OpenWindow(const QUrl& url) {
    auto* window = new BrowserWindow(*this);
    // Listed before the setups run, so a setup that calls Windows finds its own window there.
    windows_.emplace_back(window);
    connect(window, &QObject::destroyed, this, [this, window] {
        // A widget tells of its end before its guards are cleared: match the window itself.
        std::erase_if(windows_, [window](const QPointer<BrowserWindow>& p) {
            return p == nullptr || p.data() == window;
        });
        // Sent after the removal. The BrowserWindow part is already destroyed, so receivers may
        // use the pointer only to identify the window.
        Q_EMIT windowClosed(window);
    });
    for (const auto& setup : setups_) {
        setup(*window);
    }
    window->show();
    Q_EMIT windowOpened(window);
    if (!url.isEmpty()) {
        // Comes last so that handlers connected by the setups see this first navigation too.
        window->Navigate(url);
    }
    return window;
}

std::vector<BrowserWindow*> BrowserProcess::Windows() const {
    std::vector<BrowserWindow*> out;
    for (const auto& w : windows_) {
        if (w != nullptr) {
            out.push_back(w.data());
        }
    }
    return out;
}

BrowserWindow* BrowserProcess::FindWindowByName(const QString& name) const {
    for (BrowserWindow* w : Windows()) {
        // An empty name matches nothing; among equal names the oldest window wins.
        if (!name.isEmpty() && w->Name() == name) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace kavo::browser
