#pragma once

#include <QByteArray>
#include <chrono>
#include <string>
#include <vector>

namespace kavo::test {

// A key and its certificate, both PEM.
struct TestCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// A certificate authority made for one test run (an EC key, valid from a day ago for a year).
TestCertificate MakeTestAuthority(const std::string& commonName = "Kavo test authority");

// What a server certificate made by MakeServerCertificate looks like.
struct ServerCertificateOptions {
    // Subject alternative names: "DNS:localhost", "IP:127.0.0.1".
    std::vector<std::string> names = {"DNS:localhost", "IP:127.0.0.1"};
    // Validity relative to now.
    std::chrono::seconds notBefore = -std::chrono::hours(24);
    std::chrono::seconds notAfter = std::chrono::hours(24 * 30);
};

// A server certificate signed by `authority`; with a null authority, self-signed.
TestCertificate MakeServerCertificate(const TestCertificate* authority,
                                      const ServerCertificateOptions& options = {});

// Makes every secure socket of this process trust `authority` besides the system's store.
void TrustForTests(const TestCertificate& authority);

}  // namespace kavo::test
