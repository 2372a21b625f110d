#pragma once

#include <QDialog>
#include <QEvent>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ProgressDisplay.h"
#include "downloader/ZunderSettings.h"
#include "platform/download/DownloadToCache.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kavo::inet {
class UrlCache;
}
namespace kavo::ui {
class MessageBoxService;
class SaveFileDialogService;
class ShellService;
}  // namespace kavo::ui

namespace kavo::downloader {

// What the dialog uses, handed in so that a test can build one without the program.
struct DownloaderContext {
    std::filesystem::path settingsFile;  // the general settings file ("Tovel.ini")
    ui::MessageBoxService* messageBoxes = nullptr;
    ui::SaveFileDialogService* saveDialogs = nullptr;
    ui::ShellService* shell = nullptr;
    inet::UrlCache* cache = nullptr;   // where finished downloads are kept; none: not kept
    std::filesystem::path workFolder;  // where the body is written while it arrives
    TickClock clock = SystemTickClock();
    download::DownloadLimits limits;
    std::vector<std::string> cookies;              // Netscape cookie lines the download sends
    std::optional<download::ProxySettings> proxy;  // nullopt: the browser's settings
    std::filesystem::path caBundle;                // empty: the system's certificates
};

// Posted to the dialog when the download has ended: a DownloadEndEvent.
inline constexpr int kDownloadEndMessage = 32769;

class DownloadEndEvent : public QEvent {
  public:
    explicit DownloadEndEvent(bool success)
        : QEvent(static_cast<QEvent::Type>(kDownloadEndMessage)), success_(success) {}
    bool success() const { return success_; }

  private:
    bool success_;
};

// The download dialog "ファイルのDL": downloads its address into a file the user picks, with
// progress, speed and remaining time. The download runs on a thread of its own, which asks the
// dialog's thread for the save place and hands it the progress; closing the dialog stops it at
// once. Object names of the controls, for tests and style sheets: "animation", "address",
// "savePath", "progress", "status", "remaining", "autoClose", "openFile", "openFolder", "cancel".
class DownloadDialog : public QDialog, private download::BindStatusCallback {
    Q_OBJECT
  public:
    DownloadDialog(std::string address, DownloaderContext context, QWidget* parent = nullptr);
    ~DownloadDialog() override;

    // Starts the download (once); the dialog closes itself when it ends, unless the user keeps it.
    void Start();

    bool finished() const { return finished_; }
    bool cancelled() const { return cancel_.load(); }
    const std::optional<std::filesystem::path>& savePath() const { return savePath_; }

    // Button 1 and the window's close command.
    void reject() override;

  protected:
    bool event(QEvent* event) override;

  private:
    // Download thread.
    bool OnProgress(std::uint64_t progress, std::uint64_t total, download::BindStatus status,
                    const std::string& text) override;
    void RunDownload(download::DownloadRequest request);
    bool AskSavePlaceFromDownload(const std::string& address);
    // Dialog thread.
    void ShowProgress();
    void BeginData(const std::string& address);
    bool AskSavePlace();
    void OnDownloadFinished(bool success);
    void StopDownload();
    void EndDialog();
    void SetCaption(const std::string& cp932);

    std::string address_;
    DownloaderContext context_;
    ZunderSettings settings_;
    ProgressDisplay display_;
    std::string fileName_;
    // Written by the dialog thread while the download thread waits for its answer.
    std::optional<std::filesystem::path> savePath_;
    bool started_ = false;
    std::atomic<bool> cancel_{false};
    bool finished_ = false;

    std::thread thread_;
    download::CancelToken stop_;
    // The latest progress, shown by the dialog thread; one display request is queued at a time.
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> displayQueued_{false};
    // The save-place question the download thread waits on.
    std::mutex askMutex_;
    std::condition_variable askDone_;
    bool answered_ = false;
    bool answer_ = false;

    QLabel* animation_ = nullptr;
    QTimer* animationTimer_ = nullptr;
    int animationFrame_ = 0;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* savePathEdit_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* remaining_ = nullptr;
    QCheckBox* autoClose_ = nullptr;
    QPushButton* openFile_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace kavo::downloader
