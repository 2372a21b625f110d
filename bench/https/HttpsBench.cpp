// The CPU cost of one https check of a 50 KB page over loopback beside curl fetching the same
// page over https, in interleaved rounds (ours, curl, ours, curl, ...): min and median of the
// rounds' CPU per request. Every request is a new connection with a full handshake on both
// sides (curl without its session cache, as the checker keeps none).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/fetch/PageServer.h"
#include "harness/tls/TestCertificates.h"
#include "server/engine/FetchConnection.h"

namespace {

using kavo::test::TestCertificate;

// Measures CPU time in two ways: our checks run in this process and are read from its own counter,
// while curl's cost is read from the counter of finished children. main makes a test authority,
// forks a TLS server with a certificate from it, and lets a Repeater drive one FetchConnection
// through a series of checks inside a Qt event loop. The authority has to be trusted here and
// written out for curl before the first request of either side. The server runs until main kills
// it, on success and after an exception alike.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Counts user and system time of children that have ended and been waited for. The page server is
// still running during the rounds, so its work stays out; std::system waits for its shell, so
// curl's work is in. Callers take the difference of two readings.
double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A TLS HTTP/1.0 server in a child process (its work is nobody's figure): every request gets
// the page, then close_notify and the end of the connection.
pid_t StartTlsPageServer(const std::string& page, const TestCertificate& certificate,
                         std::uint16_t& port) {
    // Listening before the fork lets the parent know the port at once, and connections made before
    // the child reaches accept wait in the backlog.
    const int listener = kavo::bench::ListenOnLoopback(port);
    const std::string response = kavo::bench::PageResponse(page);
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(listener);
        return child;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(certificate.certificatePem.constData(),
                                   static_cast<int>(certificate.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(certificate.keyPem.constData(),
                                  static_cast<int>(certificate.keyPem.size()));
    SSL_CTX_use_certificate(context, PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr));
    SSL_CTX_use_PrivateKey(context, PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr));
    // With no session cache and no tickets a client has nothing to resume, so each connection pays
    // for a full handshake.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            continue;
        }
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, peer);
        // A failed handshake skips the exchange but still reaches the cleanup below, so the server
        // goes on to the next peer.
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            // The request may arrive in pieces; it is complete at the blank line. A read of zero
            // or less ends the wait early.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            SSL_write(ssl, response.data(), static_cast<int>(response.size()));
            // One call sends our close_notify and does not wait for the peer's.
            SSL_shutdown(ssl);
        }
        // SSL_set_fd does not hand over ownership of the socket, so it is closed separately.
        SSL_free(ssl);
        ::close(peer);
        // The error queue belongs to the thread, not to the connection; emptied here, it carries
        // nothing over to the next peer.
        ERR_clear_error();
    }
}

// Starts the next check as soon as one ends.
class Repeater : public kavo::engine::FetchOwner {
  public:
    Repeater(std::string url, QEventLoop& loop) : url_(std::move(url)), loop_(loop) {
        connection_.SetCheckHttps(true);
    }

    // Blocks until count checks have finished and returns the number of failures. The first check
    // is posted, not called directly, because Next may quit the loop and a quit before exec would
    // be lost.
    int Run(int count) {
        left_ = count;
        failures_ = 0;
        QTimer::singleShot(0, &loop_, [this] { Next(); });
        loop_.exec();
        return failures_;
    }
    // Run(20) gets here twenty times and posts nineteen further checks, then the quit. Posting
    // lets the connection return from this callback before it is asked to begin again.
    void OnFinished(std::int32_t, kavo::engine::FetchOutcome outcome) override {
        if (outcome != kavo::engine::FetchOutcome::Changed) {
            ++failures_;
        }
        if (--left_ > 0) {
            QTimer::singleShot(0, &loop_, [this] { Next(); });
        } else {
            QTimer::singleShot(0, &loop_, [this] { loop_.quit(); });
        }
    }
    void OnFetched(std::int32_t, const std::string&, const std::string&) override {}
    void OnRedirected(std::int32_t, const std::string&, bool) override { ++failures_; }

  private:
    void Next() {
        connection_.SetCheckHttps(true);
        // A fresh state carries no digest over from the previous check, and any outcome other than
        // Changed counts as a failure.
        state_ = kavo::engine::CheckState{};
        state_.checkMethods = kavo::engine::kCheckDigest;  // reads the whole page
        // A check that cannot begin ends the run early, whatever is left of the count.
        if (!connection_.BeginCheck(url_, state_)) {
            ++failures_;
            loop_.quit();
        }
    }

    std::string url_;
    QEventLoop& loop_;
    int left_ = 0;
    int failures_ = 0;
    kavo::engine::CheckState state_;
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    kavo::engine::FetchConnection connection_{*this, 0};
};

// Needs at least one value; the seven rounds give index 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = kavo::bench::CorpusDir(argc, argv);
    pid_t server = -1;
    int result = 0;
    try {
        QCoreApplication app(argc, argv);
        const std::string page = ReadAll(corpus + "/page50k.html");
        const TestCertificate authority = kavo::test::MakeTestAuthority();
        kavo::test::TrustForTests(authority);
        const std::string caFile = "/tmp/kavo-bench-https-ca-" + std::to_string(::getpid());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before curl reads it.
        std::ofstream(caFile) << authority.certificatePem.toStdString();
        std::uint16_t port = 0;
        server = StartTlsPageServer(page, kavo::test::MakeServerCertificate(&authority), port);
        const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page50k.html";

        constexpr int kRounds = 7;
        constexpr int kPerRound = 200;
        QEventLoop loop;
        Repeater repeater(url, loop);
        int failures = repeater.Run(20);  // warm-up
        // curl expands [1-200] itself into 200 requests within one process, which spreads its
        // start-up cost over them. The quotes keep the shell from treating the brackets and the
        // question mark as a pattern.
        const std::string curl = "curl -0 -s --no-sessionid --cacert '" + caFile +
                                 "' -o /dev/null '" + url + "?[1-" + std::to_string(kPerRound) +
                                 "]' >/dev/null 2>&1";
        bool curlOk = std::system(curl.c_str()) == 0;
        std::vector<double> ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            const double before = kavo::bench::ProcessCpuSeconds();
            failures += repeater.Run(kPerRound);
            // For example, 0.1 s of CPU over 200 checks is 0.0005 s each, printed as 500 us.
            ours.push_back((kavo::bench::ProcessCpuSeconds() - before) / kPerRound);
            const double childBefore = ChildrenCpuSeconds();
            // After one failure curl is not started again; the values still pushed do not matter,
            // as the rows then show -1.
            curlOk = curlOk && std::system(curl.c_str()) == 0;
            theirs.push_back((ChildrenCpuSeconds() - childBefore) / kPerRound);
        }
        std::remove(caFile.c_str());
        // The rows are still printed, but the exit code tells that some checks failed.
        if (failures != 0) {
            std::fprintf(stderr, "bench_https: %d checks failed\n", failures);
            result = 1;
        }
        kavo::bench::PrintRow(
            "CPU per https check, 50 KB page, loopback, min of 7 rounds",
            *std::min_element(ours.begin(), ours.end()) * 1e6, "curl -0 --no-sessionid, same page",
            curlOk ? *std::min_element(theirs.begin(), theirs.end()) * 1e6 : -1, "us");
        kavo::bench::PrintRow("CPU per https check, 50 KB page, loopback, median",
                              Median(ours) * 1e6, "curl -0 --no-sessionid, same page",
                              curlOk ? Median(theirs) * 1e6 : -1, "us");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_https: %s\n", error.what());
        result = 1;
    }
    // The guard matters: kill with -1 would signal every process this user may signal. The server
    // never ends by itself, so it is stopped and then reaped.
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return result;
}
