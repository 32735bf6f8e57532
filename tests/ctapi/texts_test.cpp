// Error texts, location codes and the two dialogs.
#include <gtest/gtest.h>

#include "corvane/ctapi_declear.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/testing/faults.h"
#include "tests/ctapi/ctapi_fixture.h"

namespace {

using namespace corvane;
using corvane::testing::CTapiTest;
using corvane::testing::Narrow;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

using Texts = CTapiTest;

// Assigned codes give a text that starts with a space, and the fallback text has none. The rows
// cover both ends of the line and phone ranges, the values just outside them, and the three
// unassigned codes 0x80000004, 0x80000031 and 0x9000001E.
TEST_F(Texts, SpecialEntriesOfTheErrorTable) {
  struct Case {
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {0, " SUCCESS"},
      {1, "Unknown TAPI Error"},
      {17, "Unknown TAPI Error"},
      {0x7FFFFFFF, "Unknown TAPI Error"},
      {0x80000001, " LINEERR_ALLOCATED"},
      {0x80000004, "Unknown TAPI Error"},
      {0x8000000F, " LINEERR_INUSE"},
      {0x80000031, "Unknown TAPI Error"},
      {0x8000004F, " LINEERR_TARGETSELF"},
      {0x80000056, " LINEERR_NOMULTIPLEINSTANCE"},
      {0x80000057, "Unknown TAPI Error"},
      {0x80000000, "Unknown TAPI Error"},
      {0x90000001, " ALLOCATED"},
      {0x90000002, " PHONEERR_BADDEVICEID"},
      {0x90000003, " INCOMPATIBLEAPIVERSION"},
      {0x9000001E, "Unknown TAPI Error"},
      {0x90000023, " REINIT"},
      {0x90000024, "Unknown TAPI Error"},
      {0xFFFFFFFF, "Unknown TAPI Error"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Narrow(tapi->GetTapiStrError(static_cast<std::int32_t>(c.code))), c.text) << std::hex << c.code;
  // This is 0x80000001 written as the signed 32-bit number a host would pass.
  EXPECT_EQ(Narrow(tapi->GetTapiStrError(-2147483647)), " LINEERR_ALLOCATED");
}

TEST_F(Texts, TableCoversEveryAssignedCode) {
  int known = 0;
  // Both bounds are included. A code counts as known when its text differs from the fallback.
  auto count = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t c = from; c <= to; ++c)
      if (tapi->GetTapiStrError(static_cast<std::int32_t>(c)) != mdlTapiDeclear::kUnknownTapiError) ++known;
  };
  count(0x80000001, 0x80000056);
  count(0x90000001, 0x90000023);
  // The line range holds 0x56 = 86 codes and the phone range 0x23 = 35. That makes 121, less the
  // three unassigned ones.
  EXPECT_EQ(known, 118) << "all but the three unassigned values";
  // Each text names its own code.
  EXPECT_EQ(Narrow(tapi->GetTapiStrError(static_cast<std::int32_t>(0x8000004D))), " LINEERR_STRUCTURETOOSMALL");
  EXPECT_EQ(Narrow(tapi->GetTapiStrError(static_cast<std::int32_t>(0x90000021))), " STRUCTURETOOSMALL");
}

// A failed query and a location that is not configured both give an empty string, so the caller
// cannot tell the two apart and no error is raised.
TEST_F(Texts, LocationCodes) {
  EXPECT_EQ(Narrow(tapi->GetCountryCode()), "1");
  EXPECT_EQ(Narrow(tapi->GetCityCode()), "425");
  pf::sim::SimTelephonyConfig config;
  config.location.countryCode = "1234567";
  config.location.cityCode = "7654321";
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(Narrow(tapi->GetCountryCode()), "1234567") << "seven characters come back whole";
  EXPECT_EQ(Narrow(tapi->GetCityCode()), "7654321");
  pf::faults::FailOnce("tapiGetLocationInfo", pf::TAPIERR_REQUESTFAILED);
  EXPECT_EQ(tapi->GetCountryCode(), u"");
  config.location.configured = false;
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapi->GetCityCode(), u"");
}

// The two dialogs report differently. LineTranslateDialog returns an empty string whether or not
// the service fails, while LineConfigDialog passes the service's code on.
TEST_F(Texts, Dialogs) {
  EXPECT_EQ(tapi->LineTranslateDialog(), u"");
  EXPECT_EQ(pf::sim::SimDialogHistory().translateShown, 1);
  pf::faults::FailOnce("lineTranslateDialog", pf::LINEERR_OPERATIONFAILED);
  EXPECT_EQ(tapi->LineTranslateDialog(), u"") << "the result is not reported";

  // Index 7 names no configured line, so the success below is possible only if the dialog uses its
  // argument.
  tapi->LineIndex(7);
  EXPECT_EQ(tapi->LineConfigDialog(0), 0) << "the argument, not the LineIndex property";
  EXPECT_EQ(pf::sim::SimDialogHistory().lastConfigDevice, 0u);
  EXPECT_EQ(pf::sim::SimDialogHistory().lastConfigClass, "");
  EXPECT_EQ(tapi->LineConfigDialog(1), pf::LINEERR_BADDEVICEID);
  // A negative device number gets the same refusal as one past the last line.
  EXPECT_EQ(tapi->LineConfigDialog(-1), pf::LINEERR_BADDEVICEID);
  pf::sim::SimTelephonyConfig config;
  config.dialogs.configDialogResult = pf::LINEERR_OPERATIONFAILED;
  pf::sim::ConfigureSimTelephony(config);
  EXPECT_EQ(tapi->LineConfigDialog(0), pf::LINEERR_OPERATIONFAILED);
}

}  // namespace
