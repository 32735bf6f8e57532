/*
 * Builds a small set of test certificates on disk by running the openssl tool once per key pair,
 * then joins each end certificate with its key. The folder has to exist first, since every output
 * file and the tool's log go there, and the CA has to exist before the two certificates it signs.
 * Success is gathered in one flag and the tool's text in one string, which a test can print when
 * something failed.
 */
#include "tests/sip/test_certificates.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/sip/sipp_peer.h"

namespace corvane::testing {

TestCertificates::TestCertificates() {
  char tmpl[] = "/tmp/corvane-certs-XXXXXX";
  // `dir_` stays empty here, which the destructor takes as nothing to remove, and `made_` stays
  // false.
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const std::string d = dir_ + "/";
  const std::string rsa = " -newkey rsa:2048 -nodes -days 2";
  // The chain stops at the first command that fails, so nothing is signed with a CA that was not
  // made. The rogue certificate names no `-CA` and therefore signs itself.
  made_ = Run("req -x509" + rsa + " -keyout " + d + "ca.key -out " + d + "ca.pem -subj /CN=Corvane-Test-CA" +
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") &&
          Run("req -x509" + rsa + " -keyout " + d + "line.key -out " + d + "line.pem -subj /CN=127.0.0.1" +
              " -addext subjectAltName=IP:127.0.0.1 -CA " + d + "ca.pem -CAkey " + d + "ca.key") &&
          Run("req -x509" + rsa + " -keyout " + d + "client.key -out " + d + "client.pem -subj /CN=client" +
              " -CA " + d + "ca.pem -CAkey " + d + "ca.key") &&
          Run("req -x509" + rsa + " -keyout " + d + "rogue.key -out " + d + "rogue.pem -subj /CN=rogue");
  for (const char* name : {"line", "client", "rogue"}) {
    std::ofstream both(Both(name));
    both << ReadTextFile(Certificate(name)) << ReadTextFile(Key(name));
    made_ = made_ && both.good();
  }
}

TestCertificates::~TestCertificates() {
  if (dir_.empty()) return;
  if (DIR* d = opendir(dir_.c_str())) {
    // `rmdir` takes only an empty folder, so the files go first; the test on the dot skips "." and
    // "..".
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') std::remove((dir_ + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir_.c_str());
}

// One openssl command, given at most ten seconds (it only computes).
bool TestCertificates::Run(const std::string& args) {
  std::vector<std::string> argv = {"timeout", "10", "openssl"};
  std::istringstream in(args);
  // Arguments are split at white space with no quoting, so no path or subject may contain a space.
  for (std::string a; in >> a;) argv.push_back(a);
  const std::string log = dir_ + "/openssl.log";
  const pid_t pid = SpawnLogged(argv, log);
  int status = -1;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) {
    output_ += "openssl does not run\n";
    return false;
  }
  output_ += ReadTextFile(log);
  std::remove(log.c_str());
  // A command cut off by `timeout` exits with a nonzero status and so counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::testing
