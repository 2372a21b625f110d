/*
 * Runs one download on a worker thread and shows it in a dialog. Start() launches the thread; its
 * notices arrive in OnProgress(), which stores the figures in atomics and queues ShowProgress() on
 * the dialog's thread, and at the begin notice blocks until AskSavePlace() has an answer. The
 * thread ends by posting a DownloadEndEvent, which event() passes to OnDownloadFinished() to join
 * the thread and either close the dialog or leave it open with the open buttons enabled.
 * Cancelling a started download only signals the thread; the dialog closes when the end event
 * arrives.
 */
#include "downloader/DownloadDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <system_error>

#include "downloader/ProgressText.h"
#include "downloader/SaveDownload.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/Shell.h"
#include "platform/ui/System.h"

namespace kavo::downloader {

namespace {

QString Text(const std::string& cp932) {
    return text::AnsiToQString(cp932);
}

QString Utf8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The animation while downloading: a light that runs along a row of dots.
constexpr int kAnimationFrames = 5;
// Frames all have the same number of characters, one of them filled: frame 1 gives ○●○○○.
QString AnimationFrame(int frame) {
    QString dots;
    for (int i = 0; i < kAnimationFrames; ++i) {
        dots += i == frame ? QChar(0x25CF) : QChar(0x25CB);
    }
    return dots;
}

std::string NativeToAnsi(const std::filesystem::path& path) {
    return text::FromUtf8(path.string());
}

}  // namespace

// settings_ and display_ are built from context_, not from the moved-from parameter, so context_
// has to stay declared before them in the class.
DownloadDialog::DownloadDialog(std::string address, DownloaderContext context, QWidget* parent)
    : QDialog(parent),
      address_(std::move(address)),
      context_(std::move(context)),
      settings_(context_.settingsFile),
      display_(context_.clock) {
    setObjectName(QStringLiteral("ZunderDialog"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetCaption(DialogCaption());

    animation_ = new QLabel(AnimationFrame(0), this);
    animation_->setObjectName(QStringLiteral("animation"));
    animation_->setAlignment(Qt::AlignCenter);
    animation_->setMinimumWidth(animation_->fontMetrics().horizontalAdvance(AnimationFrame(0)) + 8);
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(150);
    connect(animationTimer_, &QTimer::timeout, this, [this] {
        // Wraps after the last dot: 3 goes to 4, and 4 goes back to 0.
        animationFrame_ = (animationFrame_ + 1) % kAnimationFrames;
        animation_->setText(AnimationFrame(animationFrame_));
    });

    addressEdit_ = new QLineEdit(Text(address_), this);
    addressEdit_->setObjectName(QStringLiteral("address"));
    addressEdit_->setReadOnly(true);
    savePathEdit_ = new QLineEdit(this);
    savePathEdit_->setObjectName(QStringLiteral("savePath"));
    savePathEdit_->setReadOnly(true);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setVisible(false);
    // The bar's place is kept while it is hidden, so the dialog does not jump when it shows.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    remaining_ = new QLabel(Text(UnknownText()), this);
    remaining_->setObjectName(QStringLiteral("remaining"));

    autoClose_ = new QCheckBox(Utf8("ダウンロード終了後、このダイアログボックスを閉じる"), this);
    autoClose_->setObjectName(QStringLiteral("autoClose"));
    autoClose_->setChecked(settings_.AutoClose());
    // clicked, unlike toggled, is not emitted by setChecked(), so only the user's own choice is
    // stored.
    connect(autoClose_, &QCheckBox::clicked, this,
            [this](bool checked) { settings_.SetAutoClose(checked); });

    openFile_ = new QPushButton(Utf8("ファイルを開く"), this);
    openFile_->setObjectName(QStringLiteral("openFile"));
    openFile_->setEnabled(false);
    // With auto-default off, this button does not take over the Enter key when it has the focus;
    // Enter stays with the cancel button.
    openFile_->setAutoDefault(false);
    openFolder_ = new QPushButton(Utf8("フォルダを開く"), this);
    openFolder_->setObjectName(QStringLiteral("openFolder"));
    openFolder_->setEnabled(false);
    openFolder_->setAutoDefault(false);
    cancelButton_ = new QPushButton(Utf8("キャンセル"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    cancelButton_->setDefault(true);
    connect(openFile_, &QPushButton::clicked, this, [this] {
        if (savePath_ && context_.shell != nullptr) {
            context_.shell->Open(NativeToAnsi(*savePath_));
        }
    });
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        if (savePath_ && context_.shell != nullptr) {
            context_.shell->Open(NativeToAnsi(savePath_->parent_path()));
        }
    });
    // The same button cancels a running download and closes a finished dialog; reject() tells the
    // two apart by finished_.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });

    auto* paths = new QVBoxLayout;
    paths->addWidget(addressEdit_);
    paths->addWidget(savePathEdit_);
    auto* top = new QHBoxLayout;
    top->addWidget(animation_);
    top->addLayout(paths, 1);

    auto* facts = new QGridLayout;
    facts->addWidget(new QLabel(Utf8("ダウンロード状況"), this), 0, 0);
    facts->addWidget(status_, 0, 1);
    facts->addWidget(new QLabel(Utf8("推定残り時間"), this), 1, 0);
    facts->addWidget(remaining_, 1, 1);
    facts->setColumnStretch(1, 1);
    facts->setHorizontalSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openFile_);
    buttons->addWidget(openFolder_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(progress_);
    layout->addLayout(facts);
    layout->addWidget(autoClose_);
    layout->addLayout(buttons);
    setMinimumWidth(460);
}

// The thread uses this object's members, and destroying a joinable std::thread terminates the
// program, so the download is stopped and joined before any member goes.
DownloadDialog::~DownloadDialog() {
    StopDownload();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DownloadDialog::SetCaption(const std::string& cp932) {
    setWindowTitle(Text(cp932));
}

// A second call returns before it reaches thread_, since assigning to a joinable std::thread would
// terminate the program.
void DownloadDialog::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    animationTimer_->start();
    download::DownloadRequest request;
    request.url = address_;
    request.workFolder = context_.workFolder;
    request.cache = context_.cache;
    request.cookies = context_.cookies;
    request.proxy = context_.proxy;
    request.caBundle = context_.caBundle;
    request.limits = context_.limits;
    // The request points at a member, so stop_ must outlive the thread.
    request.cancel = &stop_;
    thread_ = std::thread([this, request = std::move(request)] { RunDownload(request); });
}

// Body of the download thread. It reduces the outcome to one flag: success needs a finished
// download, no cancel, a chosen save place and a SaveDownload() that worked.
void DownloadDialog::RunDownload(download::DownloadRequest request) {
    const download::DownloadResult result = download::URLDownloadToCacheFile(request, *this);
    bool success = false;
    if (result.outcome == download::DownloadOutcome::Done) {
        // The save place was chosen at the begin notice; a download that ended before any has
        // no place to go.
        if (!cancel_ && savePath_) {
            success = SaveDownload(result.file, !result.inCache, *savePath_);
        } else if (!result.inCache) {
            // A body that is not in the cache is deleted when it is not saved. The error code
            // keeps a failed removal from throwing out of the thread function, which would
            // terminate the program.
            std::error_code ec;
            std::filesystem::remove(result.file, ec);
        }
    }
    // postEvent() may be called from any thread and takes ownership of the event. It has to stay
    // the last step, because OnDownloadFinished() joins this thread.
    QCoreApplication::postEvent(this, new DownloadEndEvent(success));
}

bool DownloadDialog::OnProgress(std::uint64_t progress, std::uint64_t total,
                                download::BindStatus status, const std::string& text) {
    if (cancel_) {
        return false;
    }
    received_ = progress;
    total_ = total;
    // The begin notice holds the download thread until the save dialog is answered. A refusal
    // counts as a cancel, so OnDownloadFinished() closes without a failure message.
    if (status == download::BindStatus::BeginDownloadData && !AskSavePlaceFromDownload(text)) {
        cancel_ = true;
        return false;
    }
    // The dialog shows the latest figures when it gets to them; notices in between only update
    // them, so a fast download never floods the dialog's queue.
    if (!displayQueued_.exchange(true)) {
        // If ten notices come before the dialog's thread gets to run, the first queues this call,
        // the other nine only store their figures, and the call shows those of the tenth.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the figures are read, so a notice that comes during the display
                // queues another one. Cleared afterwards, the last figures could stay unshown.
                displayQueued_ = false;
                ShowProgress();
            },
            Qt::QueuedConnection);
    }
    return !cancel_;
}

// Asks a blocking question across two threads: the queued lambda runs the save dialog on the
// dialog's thread and hands the answer back under askMutex_. answered_ marks a real answer, so a
// wake-up caused only by StopDownload() returns false.
bool DownloadDialog::AskSavePlaceFromDownload(const std::string& address) {
    {
        std::lock_guard lock(askMutex_);
        answered_ = false;
    }
    QMetaObject::invokeMethod(
        this,
        [this, address] {
            BeginData(address);
            // askMutex_ is not held while the save dialog is open, because StopDownload() locks it
            // on this same thread and would deadlock.
            const bool chosen = AskSavePlace();
            {
                std::lock_guard lock(askMutex_);
                answer_ = chosen;
                answered_ = true;
            }
            askDone_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(askMutex_);
    askDone_.wait(lock, [this] { return answered_ || stop_.Cancelled(); });
    return answered_ && answer_;
}

// Shows the address that came with the begin notice; address_ keeps the one the dialog was built
// with, which the failure message uses. fileName_ has to be set before AskSavePlace() proposes it.
void DownloadDialog::BeginData(const std::string& address) {
    addressEdit_->setText(Text(address));
    fileName_ = FileNameFromAddress(address);
    SetCaption(fileName_);
}

// Each part of the view is optional, and an absent one leaves its control as it was. The bar
// therefore stays hidden until a first value comes.
void DownloadDialog::ShowProgress() {
    display_.Begin();
    const ProgressView view = display_.Update(received_, total_, fileName_);
    if (view.bar) {
        progress_->setVisible(true);
        progress_->setValue(*view.bar);
    }
    if (view.caption) {
        SetCaption(*view.caption);
    }
    if (view.status) {
        status_->setText(Text(*view.status));
    }
    if (view.remaining) {
        remaining_->setText(Text(*view.remaining));
    }
}

// cancel_ is the flag this class checks; stop_ is the one the download and the save-place wait
// look at. Both are set before the waiting thread is woken.
void DownloadDialog::StopDownload() {
    cancel_ = true;
    stop_.Cancel();
    // Wakes a download thread waiting for the save place.
    { std::lock_guard lock(askMutex_); }
    // The empty lock above makes sure the waiter has either not tested its condition yet, and will
    // see stop_, or is already waiting and gets this notification. Without it the wake-up could
    // fall between test and wait and be lost.
    askDone_.notify_all();
}

// Returns false when the user gives no path or the context has no dialog service. savePath_ is
// written before the answer is published under askMutex_, which is what lets the download thread
// read it afterwards.
bool DownloadDialog::AskSavePlace() {
    const std::filesystem::path folder = settings_.Folder();
    QApplication::beep();
    ui::SaveFileRequest request;
    request.owner = this;
    request.title = SaveDialogTitle();
    request.filterName = "All Files(*.*)";
    request.filterPattern = "*.*";
    if (fileName_.empty()) {
        request.startFolder = folder;
    } else {
        // Folder and name go in as one path: "/home/u" and "a.zip" give "/home/u/a.zip". fileName_
        // is in the ANSI code page and the path needs UTF-8.
        request.initialFile = folder / std::filesystem::path(text::ToUtf8(fileName_));
    }
    request.overwritePrompt = true;
    request.maxPathBytes = 259;
    std::optional<std::filesystem::path> chosen;
    if (context_.saveDialogs != nullptr) {
        chosen = context_.saveDialogs->Ask(request);
    }
    if (!chosen || chosen->empty()) {
        return false;
    }
    savePath_ = *chosen;
    settings_.SetFolder(chosen->parent_path());
    savePathEdit_->setText(QString::fromStdString(chosen->string()));
    return true;
}

// Acts on the first end event only. The cancel is tested before the failure, so a user who stopped
// the download gets no warning about it.
void DownloadDialog::OnDownloadFinished(bool success) {
    if (finished_ || !started_) {
        return;
    }
    animationTimer_->stop();
    // The thread has posted its last word.
    if (thread_.joinable()) {
        thread_.join();
    }
    finished_ = true;
    if (cancel_) {
        EndDialog();
        return;
    }
    if (!success) {
        if (context_.messageBoxes != nullptr) {
            context_.messageBoxes->Show(this, FailureText(address_), FailureCaption(),
                                        ui::MB_OK | ui::MB_ICONWARNING);
        }
        EndDialog();
        return;
    }
    QApplication::beep();
    if (autoClose_->isChecked()) {
        EndDialog();
        return;
    }
    openFile_->setEnabled(true);
    openFolder_->setEnabled(true);
    cancelButton_->setText(Text(CloseButtonText()));
    remaining_->setText(Text(DoneText()));
    status_->clear();
    SetCaption(DoneText());
    QApplication::alert(this);
}

bool DownloadDialog::event(QEvent* event) {
    // The number identifies a DownloadEndEvent, which is what makes the cast below valid.
    if (event->type() == static_cast<QEvent::Type>(kDownloadEndMessage)) {
        OnDownloadFinished(static_cast<DownloadEndEvent*>(event)->success());
        return true;
    }
    return QDialog::event(event);
}

// QDialog also comes here for the Escape key and the window's close button. The base version is
// not called, so a running download keeps the dialog open until its end event.
void DownloadDialog::reject() {
    if (finished_) {
        EndDialog();
        return;
    }
    // The download stops now rather than at its next notice: a server that sends nothing more
    // would otherwise keep the dialog open; it closes when the download has reported.
    StopDownload();
    // Without a thread no end event will come, so the dialog has to close here.
    if (!started_) {
        EndDialog();
    }
}

// The result code is Rejected however the download went; finished(), cancelled() and savePath()
// tell more. done() is called directly because reject() would lead back here.
void DownloadDialog::EndDialog() {
    animationTimer_->stop();
    done(QDialog::Rejected);
}

}  // namespace kavo::downloader
