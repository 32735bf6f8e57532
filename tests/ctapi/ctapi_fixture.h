// A cTapi whose events are written to a log as text, on the embedded
// platform in virtual time.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/ctapi.h"
#include "corvane/ctapi_subclass.h"
#include "corvane/text.h"
#include "support/platform_fixture.h"

namespace corvane::testing {

inline std::string Narrow(const std::u16string& s) { return text::ToAnsi(s); }

// Hooks every event of the control to the log.
inline void LogEvents(cTapi& tapi, std::vector<std::string>& log) {
  tapi.Events.ProcNumber = [&log](std::int32_t id, std::int32_t result) {
    log.push_back("ProcNumber(" + std::to_string(id) + "," + std::to_string(result) + ")");
  };
  tapi.Events.Dialing = [&log] { log.push_back("Dialing"); };
  tapi.Events.IncomingCall = [&log] { log.push_back("IncomingCall"); };
  tapi.Events.Ring = [&log](std::int32_t n) { log.push_back("Ring(" + std::to_string(n) + ")"); };
  tapi.Events.Connected = [&log] { log.push_back("Connected"); };
  tapi.Events.CallerID = [&log](const std::u16string& name, const std::u16string& number) {
    log.push_back("CallerID(" + Narrow(name) + "," + Narrow(number) + ")");
  };
  tapi.Events.MonitorDigit = [&log](const std::u16string& d) { log.push_back("MonitorDigit(" + Narrow(d) + ")"); };
  tapi.Events.DoneGenerateDigits = [&log] { log.push_back("DoneGenerateDigits"); };
  tapi.Events.Disconnected = [&log] { log.push_back("Disconnected"); };
  tapi.Events.Idle = [&log] { log.push_back("Idle"); };
}

class CTapiTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    tapi = std::make_unique<cTapi>();
    LogEvents(*tapi, log);
  }
  void TearDown() override {
    tapi.reset();
    PlatformTest::TearDown();
  }
  // Hands a message to the line entry point as the service would.
  void Deliver(platform::DWORD hDevice, platform::DWORD msg, platform::DWORD p1 = 0, platform::DWORD p2 = 0,
               platform::DWORD p3 = 0) {
    mdlTapiSubClass::LineCallbackProc(hDevice, msg, mdlTapiSubClass::InstanceOf(*tapi), p1, p2, p3);
  }

  std::unique_ptr<cTapi> tapi;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

}  // namespace corvane::testing
