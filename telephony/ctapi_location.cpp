// cTapi: error texts, dialing location and the service's dialogs
// (GetTapiStrError, GetCountryCode, GetCityCode, LineTranslateDialog,
// LineConfigDialog).
#include <array>
#include <cstring>

#include "corvane/ctapi.h"
#include "corvane/ctapi_declear.h"
#include "corvane/text.h"
#include "telephony/ctapi_module.h"

namespace corvane {

namespace pf = platform;

namespace {
// One of the two location codes, or "" when the service cannot tell them.
std::u16string LocationCode(bool city) {
  std::array<char, 8> country{};
  std::array<char, 8> cityCode{};
  if (pf::tapiGetLocationInfo(country.data(), cityCode.data()) != 0) return u"";
  const std::array<char, 8>& chosen = city ? cityCode : country;
  return text::FromAnsi(std::string(chosen.data(), strnlen(chosen.data(), chosen.size())));
}
}  // namespace

std::u16string cTapi::GetTapiStrError(std::int32_t ErrorNumber) { return mdlTapiDeclear::TapiErrorText(ErrorNumber); }

std::u16string cTapi::GetCountryCode() {
  RequireOwnThread(__func__);
  return LocationCode(false);
}

std::u16string cTapi::GetCityCode() {
  RequireOwnThread(__func__);
  return LocationCode(true);
}

std::u16string cTapi::LineTranslateDialog() {
  RequireOwnThread(__func__);
  pf::lineTranslateDialog(0, 0, ctapi_module::kApiVersion, 0, nullptr);
  return u"";
}

ResultCode cTapi::LineConfigDialog(std::int32_t LineIndex) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return pf::lineConfigDialog(static_cast<pf::DWORD>(LineIndex), 0, "");
}

}  // namespace corvane
