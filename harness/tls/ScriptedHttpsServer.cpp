/*
 * Gives the base server a QSslServer set up with the given certificate; accepting, recording and
 * answering are inherited and start after the handshake.
 */
#include "harness/tls/ScriptedHttpsServer.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

namespace kavo::test {
namespace {

std::unique_ptr<QTcpServer> MakeServer(const TestCertificate& certificate) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate.certificatePem, QSsl::Pem));
    // The key must be an elliptic curve one, as TestCertificates makes; QSslKey yields a null key
    // for another algorithm.
    configuration.setPrivateKey(QSslKey(certificate.keyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    server->setHandshakeTimeout(10000);
    return server;
}

}  // namespace

ScriptedHttpsServer::ScriptedHttpsServer(const TestCertificate& certificate, QObject* parent)
    : ScriptedHttpServer(MakeServer(certificate), "https", parent) {}

}  // namespace kavo::test
