// The menus of a browser window and the Favorites commands.
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenuBar>
#include <QSaveFile>
#include <QWebEngineView>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"

namespace kavo::browser {

namespace {

// A file name made from a page title: characters that a file name cannot hold become "_".
QString FavoriteFileName(const QString& title, const QUrl& url) {
    QString name = title.trimmed().isEmpty() ? url.host() : title.trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("Favorite");
    }
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') ||
            c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|') ||
            c < QLatin1Char(' ')) {
            c = QLatin1Char('_');
        }
    }
    return name.left(120) + QStringLiteral(".url");
}

}  // namespace

void BrowserWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&New Window"), QKeySequence::New, this,
                    [this] { process_.OpenWindow(page_->url()); });
    file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Open"));
        if (!path.isEmpty()) {
            Navigate(QUrl::fromLocalFile(path));
        }
    });
    file->addSeparator();
    file->addAction(tr("&Close"), QKeySequence::Close, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    explorerMenu_ = view->addMenu(tr("&Explorer Bar"));
    explorerMenu_->setEnabled(false);
    view->addSeparator();
    view->addAction(view_->pageAction(QWebEnginePage::Reload));
    view->addAction(view_->pageAction(QWebEnginePage::Stop));

    QMenu* go = menuBar()->addMenu(tr("&Go"));
    go->addAction(view_->pageAction(QWebEnginePage::Back));
    go->addAction(view_->pageAction(QWebEnginePage::Forward));

    QMenu* favorites = menuBar()->addMenu(tr("F&avorites"));
    favorites->addAction(tr("&Add to Favorites"), this, [this] { AddToFavorites(); });
    favorites->addAction(tr("&Open Favorites Folder"), this, [this] {
        QDir().mkpath(process_.FavoritesDir());
        QDesktopServices::openUrl(QUrl::fromLocalFile(process_.FavoritesDir()));
    });
}

QString BrowserWindow::AddToFavorites() {
    const QUrl url = page_->url();
    if (url.isEmpty()) {
        return {};
    }
    const QString dir = process_.FavoritesDir();
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + FavoriteFileName(page_->title(), url);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return {};
    }
    out.write("[InternetShortcut]\r\nURL=" + url.toEncoded() + "\r\n");
    return out.commit() ? path : QString();
}

}  // namespace kavo::browser
