/*
 * Fetches a password from a file or the environment, and clears it from memory after use.
 */
#include "tools/answering_machine/secret.h"

#include <string.h>

#include <cstdlib>
#include <fstream>

namespace corvane::tools::am {

bool ReadSecret(const std::string& file, const char* variable, const std::string& option, std::string& secret,
                std::string* why) {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, secret)) {
      if (why) *why = option + ": cannot read a first line from " + file;
      return false;
    }
    // A file with CR LF line ends leaves the CR on the line.
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  } else if (const char* env = std::getenv(variable)) {
    secret = env;
  }
  return true;
}

void WipeSecret(std::string& secret) {
  // Unlike a memset, this call is not optimized away.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace corvane::tools::am
