// The fetch connection's response parser on any bytes a server may send: each input is one
// response from a server on 127.0.0.1 that closes after it. Whatever comes, the request ends
// with exactly one callback, within its bounds, and the connection serves the next request.
//
// Input: byte 0 picks the request (bit 0: information mode; bits 1-4: the check methods;
// bit 5: a filter); the rest is what the server sends.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/engine/FetchConnection.h"

using namespace kavo::engine;

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Owner final : FetchOwner {
    void OnFinished(std::int32_t, FetchOutcome) override { ++callbacks; }
    void OnFetched(std::int32_t, const std::string&, const std::string& body) override {
        ++callbacks;
        Require(body.size() <= 64 * 1024 * 2);
    }
    void OnRedirected(std::int32_t, const std::string& url, bool) override {
        ++callbacks;
        Require(!url.empty());
    }
    int callbacks = 0;
};

struct Fixture {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<FetchConnection> connection;
    std::string url;
};

Fixture* g = nullptr;

template <typename Done>
bool PumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g = new Fixture;
    g->app = std::make_unique<QCoreApplication>(*argc, *argv);
    g->server = std::make_unique<QTcpServer>();
    Require(g->server->listen(QHostAddress::LocalHost));
    g->owner = std::make_unique<Owner>();
    FetchLimits limits;
    limits.maxLineBytes = 4 * 1024;
    limits.maxHeaderBytes = 16 * 1024;
    limits.maxBodyBytes = 64 * 1024;
    g->connection = std::make_unique<FetchConnection>(*g->owner, 0, limits);
    g->url = "http://127.0.0.1:" + std::to_string(g->server->serverPort()) + "/page?q=1";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t pick = data[0];
    CheckState state;
    state.checkMethods = static_cast<std::uint16_t>((pick >> 1) & 0x0F);
    state.size = 5;
    state.lastOpened = {2000, 1, 1, 0, 0, 0};
    if (pick & 0x20) {
        state.filterFlags = kFilterDelete | kFilterGlobal;
        state.filterPattern = "<.+?>";
    }
    g->owner->callbacks = 0;
    const bool info = (pick & 1) != 0;
    Require(info ? g->connection->BeginInfo(g->url, state)
                 : g->connection->BeginCheck(g->url, state));

    Require(PumpUntil([] { return g->server->hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(g->server->nextPendingConnection());
    peer->write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    peer->disconnectFromHost();
    Require(PumpUntil([] { return g->owner->callbacks > 0; }));
    Require(g->owner->callbacks == 1);
    Require(!g->connection->IsBusy());
    g->connection->Close();
    peer->abort();
    return 0;
}
