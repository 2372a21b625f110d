#pragma once

#include "harness/http/ScriptedHttpServer.h"
#include "harness/tls/TestCertificates.h"

namespace kavo::test {

// The scripted HTTP server behind TLS, with the certificate (and key) it is given; its URLs are
// "https://127.0.0.1:<port>...". A client that fails the handshake is never recorded.
class ScriptedHttpsServer : public ScriptedHttpServer {
    Q_OBJECT
  public:
    explicit ScriptedHttpsServer(const TestCertificate& certificate, QObject* parent = nullptr);
};

}  // namespace kavo::test
