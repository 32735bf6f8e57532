// The answering machine with one platform service call made to fail:
//   answering_machine_with_fault --fault SERVICE[:SKIP] [program options...]
// The call of SERVICE after SKIP successful ones fails with the general
// error of its family; everything else is the program itself.
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/testing/faults.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/tapi.h"
#include "tools/answering_machine/program.h"

namespace pf = corvane::platform;

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--fault") {
    std::fprintf(stderr, "usage: %s --fault SERVICE[:SKIP] [answering machine options...]\n", argv[0]);
    return 2;
  }
  const std::string fault = argv[2];
  const auto colon = fault.find(':');
  const std::string name = fault.substr(0, colon);
  const int skip = colon == std::string::npos ? 0 : std::stoi(fault.substr(colon + 1));
  std::int64_t result = 0;
  if (name.rfind("line", 0) == 0 || name.rfind("phone", 0) == 0) result = pf::LINEERR_OPERATIONFAILED;
  else if (name.rfind("wave", 0) == 0) result = pf::MMSYSERR_ERROR;
  pf::faults::Arm(name, result, 1, skip);
  std::printf("fault injected: the call of %s after %d successful one(s) fails with %lld\n", name.c_str(), skip,
              static_cast<long long>(result));

  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  return corvane::tools::am::RunAnsweringMachine(static_cast<int>(args.size()), args.data());
}
