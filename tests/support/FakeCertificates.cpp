/*
 * Builds the TLS files for a test with OpenSSL: a self-signed authority, a server certificate
 * signed with that authority's key, the server's private key, and a second authority that signs
 * nothing but itself. Each certificate follows the same path: fill in the fields, add the
 * extensions, sign last, write as PEM. The constructor does all of this in a new folder and the
 * destructor deletes that folder, so the paths are of use only while the object lives. The steps
 * that go through check turn a failure into an exception.
 */
#include "support/FakeCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace velmora::test {

namespace {

struct Freer {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Cert = std::unique_ptr<X509, Freer>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// Adds one extension written in OpenSSL's configuration syntax, where a leading "critical," marks
// it critical. The context tells OpenSSL which certificates to draw on for values it works out
// itself; a self-signed certificate is passed as both subject and issuer.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the local extension still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns the certificate unsigned, because the signature covers the extensions and callers still
// have to add theirs. A null issuer makes the certificate name itself as issuer.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, long serial) {
    Cert cert(X509_new());
    // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day ahead, so a small clock difference does not make it "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Writes the certificate if there is one, otherwise the key, unencrypted. The file is closed
// before the result is checked, so a failed write does not leave it open.
void writePEM(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "file");
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "write");
}

Cert makeCA(EVP_PKEY* key, const char* name) {
    Cert ca = makeCert(key, name, nullptr, 1);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" derives the identifier from the public key, which makeCert has already set.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), key, EVP_sha256()) > 0, "sign");
    return ca;
}

} // namespace

FakeCertificates::FakeCertificates(const std::string& dnsName, const std::string& ipAddress) {
    char pattern[] = "/tmp/velmora-tls-XXXXXX";
    // mkdtemp replaces the X's in place, so the folder's real name is in pattern only after this
    // call.
    check(mkdtemp(pattern) != nullptr, "folder");
    dir_ = pattern;
    caFile_ = dir_ + "/ca.pem";
    chainFile_ = dir_ + "/server.pem";
    keyFile_ = dir_ + "/server.key";
    otherCAFile_ = dir_ + "/other-ca.pem";

    Key caKey = makeKey();
    Cert ca = makeCA(caKey.get(), "Velmora Test CA");
    Key serverKey = makeKey();
    Cert server = makeCert(serverKey.get(), dnsName.c_str(), ca.get(), 2);
    const std::string san = "DNS:" + dnsName + ",IP:" + ipAddress;
    addExtension(server.get(), ca.get(), NID_subject_alt_name, san.c_str());
    addExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign");

    Key otherKey = makeKey();
    Cert other = makeCA(otherKey.get(), "Unrelated CA");

    writePEM(caFile_, ca.get(), nullptr);
    writePEM(chainFile_, server.get(), nullptr);
    writePEM(keyFile_, nullptr, serverKey.get());
    writePEM(otherCAFile_, other.get(), nullptr);
}

FakeCertificates::~FakeCertificates() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

} // namespace velmora::test
