#pragma once

#include <string>

namespace velmora::test {

// A throwaway certificate authority and a server certificate signed by it, made at test time in
// a fresh temporary folder (removed on destruction). The server certificate names "localhost"
// and 127.0.0.1 unless other names are given.
class FakeCertificates {
public:
    explicit FakeCertificates(const std::string& dnsName = "localhost",
                              const std::string& ipAddress = "127.0.0.1");
    ~FakeCertificates();
    FakeCertificates(const FakeCertificates&) = delete;
    FakeCertificates& operator=(const FakeCertificates&) = delete;

    const std::string& caFile() const { return caFile_; }           // the authority, PEM
    const std::string& chainFile() const { return chainFile_; }     // server certificate, PEM
    const std::string& keyFile() const { return keyFile_; }         // server key, PEM
    const std::string& otherCAFile() const { return otherCAFile_; } // an unrelated authority

private:
    std::string dir_, caFile_, chainFile_, keyFile_, otherCAFile_;
};

} // namespace velmora::test
