#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "harness/TestEnvironment.h"
#include "harness/http/FileServer.h"
#include "harness/http/HttpProxyServer.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/download/DownloadToCache.h"
#include "platform/inet/UrlCache.h"
#include "platform/registry/Registry.h"

namespace kavo::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FileServer;
using test::ServerScript;

// What the callback was told, in order.
struct Notice {
    BindStatus status;
    std::uint64_t progress;
    std::uint64_t total;
    std::string text;
};

class RecordingCallback : public BindStatusCallback {
  public:
    bool OnProgress(std::uint64_t progress, std::uint64_t total, BindStatus status,
                    const std::string& text) override {
        std::lock_guard lock(mutex_);
        notices_.push_back({status, progress, total, text});
        if (status == BindStatus::BeginDownloadData) {
            begun_ = true;
        }
        return !(stopAtBegin && status == BindStatus::BeginDownloadData);
    }
    std::vector<Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    bool begun() const { return begun_; }
    bool stopAtBegin = false;

  private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
    std::atomic<bool> begun_{false};
};

// A server run by the system's Python (the one with the Debian modules), which prints its port.
class PythonServer {
  public:
    bool Start(const std::string& script, const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QString::fromStdString(std::string(KAVO_TEST_SERVERS) + "/" + script)} +
                arguments);
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(15000)) {
                return false;
            }
        }
        port_ = static_cast<std::uint16_t>(process_.readLine().trimmed().toUInt());
        return port_ != 0;
    }
    ~PythonServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    std::uint16_t port() const { return port_; }

  private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

class DownloadToCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = test::MakeTempDir("work");
        cache_ = std::make_unique<inet::UrlCache>(test::MakeTempDir("cache"));
    }

    DownloadRequest Request(const std::string& url) const {
        DownloadRequest request;
        request.url = url;
        request.workFolder = work_;
        request.cache = cache_.get();
        return request;
    }

    // Runs the download on a thread of its own while this thread serves the event-loop servers.
    static DownloadResult Run(const DownloadRequest& request, RecordingCallback& callback) {
        auto done = std::async(std::launch::async,
                               [&] { return URLDownloadToCacheFile(request, callback); });
        const bool ended =
            QTest::qWaitFor([&] { return done.wait_for(0ms) == std::future_status::ready; }, 60000);
        EXPECT_TRUE(ended);
        return done.get();
    }

    bool WorkFolderEmpty() const { return fs::is_empty(work_); }

    fs::path work_;
    std::unique_ptr<inet::UrlCache> cache_;
};

// A certificate for 127.0.0.1 and a folder of files to serve over https and ftp.
struct SecureFixture {
    fs::path root = test::MakeTempDir("served");
    fs::path cert = root.parent_path() / (root.filename().string() + "-cert.pem");
    fs::path key = root.parent_path() / (root.filename().string() + "-key.pem");

    bool MakeCertificate() const {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                       QStringLiteral("-keyout"), QString::fromStdString(key.string()),
                       QStringLiteral("-out"), QString::fromStdString(cert.string())});
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    }
};

TEST_F(DownloadToCacheTest, FetchesHttpHttpsAndFtpAcrossRedirects) {
    SecureFixture files;
    ASSERT_TRUE(files.MakeCertificate());
    const std::string content = FileServer::Content(300000);
    test::WriteFile(files.root / "pub" / "file.bin", content);
    PythonServer https;
    ASSERT_TRUE(https.Start("https_server.py", {QString::fromStdString(files.root.string()),
                                                QString::fromStdString(files.cert.string()),
                                                QString::fromStdString(files.key.string())}));
    PythonServer ftp;
    ASSERT_TRUE(ftp.Start("ftp_server.py", {QString::fromStdString(files.root.string())}));
    FileServer plain(content.size());
    ASSERT_TRUE(plain.Start());
    test::ScriptedHttpServer redirector;
    ASSERT_TRUE(redirector.Listen());
    const std::string httpsUrl =
        "https://127.0.0.1:" + std::to_string(https.port()) + "/pub/file.bin";
    const std::string ftpUrl = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/pub/file.bin";
    redirector.On("/to-https", ServerScript::Redirect(301, QByteArray::fromStdString(httpsUrl)));
    redirector.On("/to-ftp", ServerScript::Redirect(302, QByteArray::fromStdString(ftpUrl)));

    struct Case {
        const char* name;
        std::string url;
        std::string fetched;  // the address the data came from
    } cases[] = {
        {"http", plain.Url(), plain.Url()},
        {"https with the test's certificate", httpsUrl, httpsUrl},
        {"http redirected to https", redirector.Url("/to-https"), httpsUrl},
        {"ftp, anonymous", ftpUrl, ftpUrl},
        {"ftp with a user",
         "ftp://kavo:secret@127.0.0.1:" + std::to_string(ftp.port()) + "/pub/file.bin", ""},
        {"http redirected to ftp", redirector.Url("/to-ftp"), ftpUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        DownloadRequest request = Request(c.url);
        request.caBundle = files.cert;
        const DownloadResult result = Run(request, callback);
        ASSERT_EQ(result.outcome, DownloadOutcome::Done) << result.error;
        EXPECT_EQ(test::ReadFile(result.file), content);
        EXPECT_EQ(result.size, content.size());
        EXPECT_TRUE(result.inCache);
        EXPECT_TRUE(WorkFolderEmpty());
        const std::vector<Notice> notices = callback.notices();
        ASSERT_GE(notices.size(), 3u);
        EXPECT_EQ(notices.front().status, BindStatus::FindingResource);
        EXPECT_EQ(notices.front().text, "127.0.0.1");
        EXPECT_EQ(notices.back().status, BindStatus::EndDownloadData);
        EXPECT_EQ(notices.back().progress, content.size());
        EXPECT_EQ(notices.back().total, content.size());
        const auto begin = std::find_if(notices.begin(), notices.end(), [](const Notice& n) {
            return n.status == BindStatus::BeginDownloadData;
        });
        ASSERT_NE(begin, notices.end());
        if (!c.fetched.empty()) {
            EXPECT_EQ(begin->text, c.fetched);
            EXPECT_EQ(result.finalUrl, c.fetched);
        }
        const bool redirected = c.url != c.fetched && !c.fetched.empty();
        EXPECT_EQ(std::any_of(notices.begin(), begin,
                              [](const Notice& n) { return n.status == BindStatus::Redirecting; }),
                  redirected);
    }

    // Without the test's certificate the https server is not trusted.
    RecordingCallback callback;
    const DownloadResult untrusted = Run(Request(httpsUrl), callback);
    EXPECT_EQ(untrusted.outcome, DownloadOutcome::Failed);
    EXPECT_FALSE(callback.begun());
    EXPECT_TRUE(WorkFolderEmpty());
}

TEST_F(DownloadToCacheTest, AnInterruptedTransferIsResumedWhereItBroke) {
    const std::uint64_t size = 3 * 1024 * 1024;
    FileServer server(size);
    ASSERT_TRUE(server.Start());
    server.ResetEarly(2, 1024 * 1024);
    RecordingCallback callback;
    const DownloadResult result = Run(Request(server.Url()), callback);
    ASSERT_EQ(result.outcome, DownloadOutcome::Done) << result.error;
    EXPECT_EQ(test::ReadFile(result.file), FileServer::Content(size));
    const std::vector<std::string> ranges = server.Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
    EXPECT_NE(ranges[1], "bytes=0-");
    EXPECT_NE(ranges[2], ranges[1]);
    // One begin notice, and the total stays the whole file's.
    const std::vector<Notice> notices = callback.notices();
    EXPECT_EQ(
        std::count_if(notices.begin(), notices.end(),
                      [](const Notice& n) { return n.status == BindStatus::BeginDownloadData; }),
        1);
    EXPECT_EQ(notices.back().total, size);

    // A server that gives no ranges: the cut transfer fails and leaves nothing behind.
    FileServer noRanges(size);
    noRanges.RefuseRanges();
    ASSERT_TRUE(noRanges.Start());
    noRanges.ResetEarly(1, 512 * 1024);
    RecordingCallback failing;
    const DownloadResult failed = Run(Request(noRanges.Url()), failing);
    EXPECT_EQ(failed.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(noRanges.Ranges().size(), 1u);
    EXPECT_TRUE(WorkFolderEmpty());
}

TEST_F(DownloadToCacheTest, CredentialsAndCookiesDoNotFollowARedirectToAnotherHost) {
    test::ScriptedHttpServer origin;
    test::ScriptedHttpServer other;
    ASSERT_TRUE(origin.Listen());
    ASSERT_TRUE(other.Listen());
    // The same machine under another name is another host.
    const QByteArray elsewhere = "http://localhost:" + QByteArray::number(other.Port()) + "/x";
    origin.On("/start", ServerScript::Redirect(302, elsewhere));
    other.On("/x", ServerScript::Ok("payload"));
    DownloadRequest request =
        Request("http://user:pass@127.0.0.1:" + std::to_string(origin.Port()) + "/start");
    request.cookies = {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tsecret"};
    RecordingCallback callback;
    const DownloadResult result = Run(request, callback);
    ASSERT_EQ(result.outcome, DownloadOutcome::Done) << result.error;
    EXPECT_EQ(test::ReadFile(result.file), "payload");
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_TRUE(origin.Requests()[0].Header("Authorization").has_value());
    EXPECT_EQ(origin.Requests()[0].Header("Cookie"), QByteArray("session=secret"));
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_FALSE(other.Requests()[0].Header("Authorization").has_value());
    EXPECT_FALSE(other.Requests()[0].Header("Cookie").has_value());
}

TEST_F(DownloadToCacheTest, GoesThroughTheBrowsersProxy) {
    test::HttpProxyServer proxy;
    test::ScriptedHttpServer origin;
    ASSERT_TRUE(proxy.Listen());
    ASSERT_TRUE(origin.Listen());
    origin.On("/f.txt", ServerScript::Ok("via proxy"));
    const registry::Key settings =
        registry::Key::Create(registry::Hive::CurrentUser,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    ASSERT_TRUE(settings.SetDword("ProxyEnable", 1));
    ASSERT_TRUE(settings.SetString("ProxyServer", "http=127.0.0.1:" + std::to_string(proxy.Port()) +
                                                      ";ftp=ftp-proxy.example:21"));
    ASSERT_TRUE(settings.SetString("ProxyOverride", "*.intranet.example;<local>"));
    const std::optional<ProxySettings> chosen = BrowserProxyFor(origin.Url("/f.txt"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->server, "http://127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(chosen->bypass, "intranet.example");
    EXPECT_EQ(BrowserProxyFor("ftp://a.example/f")->server, "http://ftp-proxy.example:21");
    EXPECT_FALSE(BrowserProxyFor("https://a.example/f"));

    RecordingCallback callback;
    const DownloadResult result = Run(Request(origin.Url("/f.txt")), callback);
    ASSERT_EQ(result.outcome, DownloadOutcome::Done) << result.error;
    EXPECT_EQ(test::ReadFile(result.file), "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, QByteArray::fromStdString(origin.Url("/f.txt")));

    ASSERT_TRUE(settings.SetDword("ProxyEnable", 0));
    EXPECT_FALSE(BrowserProxyFor(origin.Url("/f.txt")));
}

TEST_F(DownloadToCacheTest, CancelStopsAStalledTransferAtOnce) {
    test::ScriptedHttpServer server;
    ASSERT_TRUE(server.Listen());
    server.On("/stalls", ServerScript::Head(200, {{"Content-Length", "1000000"}})
                             .Then(QByteArray(5000, 'x'))
                             .HangAtEnd());
    CancelToken cancel;
    DownloadRequest request = Request(server.Url("/stalls"));
    request.cancel = &cancel;
    RecordingCallback callback;
    auto done =
        std::async(std::launch::async, [&] { return URLDownloadToCacheFile(request, callback); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return callback.begun(); }, 10000));
    cancel.Cancel();
    // Far sooner than the minute a stalled transfer is given.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return done.wait_for(0ms) == std::future_status::ready; }, 5000));
    EXPECT_EQ(done.get().outcome, DownloadOutcome::Aborted);
    EXPECT_TRUE(WorkFolderEmpty());

    // Left alone, a stalled transfer fails once its stall time has passed; a callback that
    // refuses the data aborts.
    DownloadRequest stalled = Request(server.Url("/stalls"));
    stalled.limits.stallTimeoutMs = 1000;
    RecordingCallback patient;
    EXPECT_EQ(Run(stalled, patient).outcome, DownloadOutcome::Failed);
    RecordingCallback refusing;
    refusing.stopAtBegin = true;
    EXPECT_EQ(Run(Request(server.Url("/stalls")), refusing).outcome, DownloadOutcome::Aborted);
    EXPECT_TRUE(WorkFolderEmpty());
}

}  // namespace
}  // namespace kavo::download
