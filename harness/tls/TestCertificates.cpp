/*
 * Makes short-lived test certificates in memory with OpenSSL and passes them around as PEM text.
 * Make does the work for authorities and server certificates alike: it creates a key, fills in the
 * certificate, adds the extensions and signs it. A test makes an authority first, then passes it
 * to MakeServerCertificate to sign with and to TrustForTests so that the client accepts the chain.
 * Steps guarded by Check throw std::runtime_error when they fail.
 */
#include "harness/tls/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/net/TlsClientContext.h"

namespace kavo::test {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

QByteArray ToPem(const std::function<int(BIO*)>& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    Check(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the QByteArray
    // before `bio` is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

Key ReadKey(const QByteArray& pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    Check(key != nullptr, "read key");
    return key;
}

Cert ReadCert(const QByteArray& pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Check(cert != nullptr, "read certificate");
    return cert;
}

// The context tells OpenSSL which certificates "hash" and "keyid" refer to, so the subject's
// public key must be set before this is called. X509_add_ext stores a copy, which is why the
// extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null `issuer` gives a self-signed certificate.
TestCertificate Make(const std::string& commonName, bool authority, const TestCertificate* issuer,
                     const ServerCertificateOptions& options) {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    Cert cert(X509_new());
    // Counts up across calls, so that two certificates from one issuer do not share a serial
    // number within this process.
    static long serial = 1;
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Both times are offsets in seconds from now; a negative notAfter gives a certificate that has
    // already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBefore.count());
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfter.count());
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    Cert issuerCert = issuer ? ReadCert(issuer->certificatePem) : nullptr;
    Key issuerKey = issuer ? ReadKey(issuer->keyPem) : nullptr;
    // When self-signed, the signer is the certificate itself, so its subject name has to be filled
    // in before it is copied as the issuer name.
    X509* signer = issuer ? issuerCert.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        std::string names;
        for (const std::string& entry : options.names) {
            names += (names.empty() ? "" : ",") + entry;
        }
        if (!names.empty()) {
            AddExtension(cert.get(), signer, NID_subject_alt_name, names);
        }
    }
    if (issuer) {
        // Copies the issuer's subject key identifier and fails if the issuer has none;
        // certificates made here get theirs above.
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers the fields and extensions set before it.
    // X509_sign returns the signature's size, hence the test for more than 0.
    Check(X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "sign");
    TestCertificate made;
    made.certificatePem = ToPem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    made.keyPem = ToPem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return made;
}

}  // namespace

TestCertificate MakeTestAuthority(const std::string& commonName) {
    ServerCertificateOptions validity;
    // 365 days from now; the start of validity keeps its default.
    validity.notAfter = std::chrono::hours(24 * 365);
    return Make(commonName, true, nullptr, validity);
}

TestCertificate MakeServerCertificate(const TestCertificate* authority,
                                      const ServerCertificateOptions& options) {
    return Make("Kavo test server", false, authority, options);
}

void TrustForTests(const TestCertificate& authority) {
    SSL_CTX* context = net::TlsClientContext();
    Check(context != nullptr, "no TLS context");
    Cert cert = ReadCert(authority.certificatePem);
    // The store takes its own reference, so `cert` can be freed on return. Nothing here removes
    // the authority again, so it stays trusted for as long as the context keeps this store.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), cert.get());
}

}  // namespace kavo::test
