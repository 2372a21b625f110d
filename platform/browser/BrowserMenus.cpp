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
    QMenu* file = menuBar()->addMenu(QStringLiteral(u"ファイル(&F)"));
    file->addAction(QStringLiteral(u"新しいウィンドウ(&W)"), QKeySequence::New, this,
                    [this] { process_.OpenWindow(page_->url()); });
    file->addAction(QStringLiteral(u"開く(&O)..."), QKeySequence::Open, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral(u"開く"));
        if (!path.isEmpty()) {
            Navigate(QUrl::fromLocalFile(path));
        }
    });
    file->addSeparator();
    file->addAction(QStringLiteral(u"閉じる(&C)"), QKeySequence::Close, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral(u"表示(&V)"));
    explorerMenu_ = view->addMenu(QStringLiteral(u"エクスプローラ バー(&E)"));
    explorerMenu_->setEnabled(false);
    view->addSeparator();
    view->addAction(view_->pageAction(QWebEnginePage::Reload));
    view->addAction(view_->pageAction(QWebEnginePage::Stop));

    QMenu* go = menuBar()->addMenu(QStringLiteral(u"移動(&G)"));
    go->addAction(view_->pageAction(QWebEnginePage::Back));
    go->addAction(view_->pageAction(QWebEnginePage::Forward));

    QMenu* favorites = menuBar()->addMenu(QStringLiteral(u"お気に入り(&A)"));
    favorites->addAction(QStringLiteral(u"お気に入りに追加(&A)..."), this,
                         [this] { AddToFavorites(); });
    favorites->addAction(QStringLiteral(u"お気に入りの整理(&O)..."), this, [this] {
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
