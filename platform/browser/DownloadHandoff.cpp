/*
 * Passes downloads requested by the engine to a separate program. The constructor connects to the
 * profile's download signal; OnRequest then cancels the request, gives the launcher the address
 * with its cookie lines, shows a message if that fails, and reports the outcome by signal.
 */
#include "platform/browser/DownloadHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "platform/browser/BrowserProcess.h"
#include "platform/browser/EngineCookieMirror.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"

namespace kavo::browser {

namespace {

// Addresses such as blob: or data: are refused, since a blob exists only inside the browser that
// made it.
bool Downloadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("ftp"));
}

}  // namespace

bool LaunchDownloader(const QUrl& url, const std::vector<std::string>& cookies) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Zunder");
    if (!QFileInfo(program).isExecutable()) {
        return false;
    }
    std::string lines;
    for (const std::string& line : cookies) {
        // Each line gets its own line feed, the last one too: "a" and "b" become "a\nb\n". With no
        // cookies the variable is still set, to an empty text.
        lines += line + "\n";
    }
    // This is a copy, so the cookies never enter the browser's own environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDownloadCookiesVariable),
                       QString::fromStdString(lines));
    QProcess process;
    process.setProgram(program);
    process.setArguments({QString::fromUtf8(url.toEncoded())});
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::homePath());
    // The downloader runs on after the browser exits. True means only that it started, not that
    // the file arrived.
    return process.startDetached();
}

DownloadHandoff::DownloadHandoff(BrowserProcess& process, DownloadLauncher launch)
    : QObject(&process),
      launch_(std::move(launch)),
      cookies_(new EngineCookieMirror(process.Profile()->cookieStore(), this)) {
    // Passing this as context ends the connection when the handoff is destroyed.
    connect(process.Profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* request) { OnRequest(request); });
}

void DownloadHandoff::OnRequest(QWebEngineDownloadRequest* request) {
    const QUrl url = request->url();
    // The engine keeps nothing: the downloader fetches the file again, as the user's own
    // request, with the same cookies.
    request->cancel();
    // Stays false for a refused scheme, so that case shows the same message as a failed start.
    bool started = false;
    if (Downloadable(url)) {
        started = launch_(url, cookies_->NetscapeLinesFor(url));
    }
    if (!started) {
        // The display form leaves out a password contained in the address.
        const std::string address = text::FromUtf8(url.toDisplayString().toStdString());
        ui::ShowMessageBox(nullptr, address + text::FromUtf8("の\nダウンロードに失敗しました。"),
                           text::FromUtf8("ダウンロードエラー"), ui::MB_OK | ui::MB_ICONWARNING);
    }
    Q_EMIT handedOff(url, started);
}

}  // namespace kavo::browser
