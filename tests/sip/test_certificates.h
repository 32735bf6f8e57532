// Certificates for TLS tests, made with the openssl tool in a temporary
// folder that goes with the object: a CA, the line's certificate for
// 127.0.0.1 and a client's, both signed by it, and a self-signed client
// certificate no one trusts. Keys are RSA, unencrypted, and stay in the
// folder (mode 0700) only for the test's run.
#pragma once

#include <string>

namespace corvane::testing {

class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  // Whether every file was made (else `Output()` says why).
  bool Made() const { return made_; }
  std::string Output() const { return output_; }

  // PEM files: "<name>.pem" (certificate) and "<name>.key", and for
  // baresip, "<name>.both" with the certificate and key in one.
  std::string Certificate(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  std::string Both(const std::string& name) const { return dir_ + "/" + name + ".both"; }
  std::string CaFile() const { return Certificate("ca"); }

 private:
  bool Run(const std::string& args);
  std::string dir_;
  bool made_ = false;
  std::string output_;
};

}  // namespace corvane::testing
