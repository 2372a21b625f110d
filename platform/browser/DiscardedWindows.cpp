#include "platform/browser/DiscardedWindows.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace kavo::browser {

namespace {

// How long to wait for the renderer's answer before closing the next window anyway.
constexpr int kAnswerWaitMs = 2000;

// A page for a window that must show nothing: it refuses every navigation (the address the
// window was asked for among them) and runs no scripts of its own.
class DiscardedPage final : public QWebEnginePage {
  public:
    explicit DiscardedPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent) {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // Windows a script of the opener asks for through this one are not opened either.
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [](QWebEngineNewWindowRequest&) {});
    }

  protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override { return false; }
};

}  // namespace

DiscardedWindows::DiscardedWindows(QWebEnginePage* owner, int maxHeld)
    : QObject(owner), owner_(owner), maxHeld_(maxHeld) {
    fallback_.setSingleShot(true);
    connect(&fallback_, &QTimer::timeout, this, &DiscardedWindows::CloseNext);
}

DiscardedWindows::~DiscardedWindows() {
    for (QWebEnginePage* page : held_) {
        delete page;
    }
}

bool DiscardedWindows::Take(QWebEngineNewWindowRequest& request) {
    if (owner_ == nullptr || static_cast<int>(held_.size()) >= maxHeld_) {
        return false;
    }
    auto* page = new DiscardedPage(owner_->profile(), this);
    request.openIn(page);
    held_.push_back(page);
    if (!closing_) {
        closing_ = true;
        // The first close waits for the renderer too: while the script that asked for the window
        // runs, nothing sent to the renderer is handled.
        WaitForRenderer();
    }
    return true;
}

void DiscardedWindows::WaitForRenderer() {
    const quint64 round = ++round_;
    fallback_.start(kAnswerWaitMs);
    if (owner_ == nullptr) {
        return;
    }
    owner_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                          [self = QPointer<DiscardedWindows>(this), round](const QVariant&) {
                              // A late answer to an earlier call, after the fallback, is ignored.
                              if (self != nullptr && self->round_ == round) {
                                  self->CloseNext();
                              }
                          });
}

void DiscardedWindows::CloseNext() {
    fallback_.stop();
    ++round_;
    if (held_.empty()) {
        closing_ = false;
        return;
    }
    delete held_.front();
    held_.pop_front();
    WaitForRenderer();
}

}  // namespace kavo::browser
