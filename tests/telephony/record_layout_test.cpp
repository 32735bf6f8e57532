// The service's records must match the version-1.4 layouts byte for byte:
// hosts and providers exchange them as raw memory.
#include <cstddef>

#include <gtest/gtest.h>

#include "corvane/platform/tapi.h"

namespace {

using namespace corvane::platform;

// Compares the compiler's layout of the telephony records with literal numbers, so a changed type,
// a reordered member or new padding fails a test before mismatched memory is exchanged. The FIELD
// macro turns a member into a row holding its name, its real offset and the required offset. The
// layout tests pass lists of such rows to ExpectLayout, which checks them one by one, and a
// separate test pins the total sizes. The tests share no state and can run in any order.
#define FIELD(type, field, offset) \
  { #field, offsetof(type, field), offset }

// The member order matters: FIELD produces a plain brace list, so the name, the compiler's offset
// and the required offset are matched by position. Swapping the two numbers would still compile
// and would only confuse the failure output.
struct Field {
  const char* name;
  std::size_t actual;
  std::size_t expected;
};

// Takes the rows as a vector so that a test can pass a brace list of any length. Failures are
// reported from the line inside this helper, which is why the field name is streamed into the
// message: without it, nothing would tell which row is wrong.
void ExpectLayout(const std::vector<Field>& fields) {
  // EXPECT rather than ASSERT lets the loop go on after a mismatch. One inserted member shifts the
  // fields behind it, and the full list of failures shows where the shift begins.
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
}

// Offsets alone cannot show a member or padding added after the last listed field, so the sizes
// are pinned too. For LINEDEVCAPS the last row is at 236 and is four bytes wide, which gives
// exactly 240.
TEST(RecordLayout, FixedPartSizes) {
  EXPECT_EQ(sizeof(LINEDEVCAPS), 240u);
  EXPECT_EQ(sizeof(LINECALLINFO), 296u);
  EXPECT_EQ(sizeof(LINECALLPARAMS), 112u);
  EXPECT_EQ(sizeof(LINEADDRESSCAPS), 180u);
  EXPECT_EQ(sizeof(VARSTRING), 24u);
  EXPECT_EQ(sizeof(PHONECAPS), 144u);
  // This record is embedded in others, so its size also fixes what follows it there: in
  // LINECALLINFO it starts at 64 and dwOrigin comes at 80.
  EXPECT_EQ(sizeof(LINEDIALPARAMS), 16u);
  EXPECT_EQ(sizeof(LINEEXTENSIONID), 16u);
}

// Not every member has a row; a jump between neighbouring offsets covers the unlisted ones. A
// change in size inside such a gap still shows up, because it moves the next listed field.
TEST(RecordLayout, LineDevCaps) {
  // The three dial parameter records check one another: 156 + 16 = 172, 172 + 16 = 188, and 188 +
  // 16 = 204, where dwNumTerminals must start.
  ExpectLayout({FIELD(LINEDEVCAPS, dwTotalSize, 0),          FIELD(LINEDEVCAPS, dwNeededSize, 4),
                FIELD(LINEDEVCAPS, dwUsedSize, 8),           FIELD(LINEDEVCAPS, dwProviderInfoSize, 12),
                FIELD(LINEDEVCAPS, dwProviderInfoOffset, 16), FIELD(LINEDEVCAPS, dwSwitchInfoSize, 20),
                FIELD(LINEDEVCAPS, dwSwitchInfoOffset, 24),  FIELD(LINEDEVCAPS, dwPermanentLineID, 28),
                FIELD(LINEDEVCAPS, dwLineNameSize, 32),      FIELD(LINEDEVCAPS, dwLineNameOffset, 36),
                FIELD(LINEDEVCAPS, dwStringFormat, 40),      FIELD(LINEDEVCAPS, dwAddressModes, 44),
                FIELD(LINEDEVCAPS, dwNumAddresses, 48),      FIELD(LINEDEVCAPS, dwBearerModes, 52),
                FIELD(LINEDEVCAPS, dwMaxRate, 56),           FIELD(LINEDEVCAPS, dwMediaModes, 60),
                FIELD(LINEDEVCAPS, dwGenerateToneModes, 64), FIELD(LINEDEVCAPS, dwGenerateDigitModes, 72),
                FIELD(LINEDEVCAPS, dwMonitorDigitModes, 84), FIELD(LINEDEVCAPS, dwGatherDigitsMinTimeout, 88),
                FIELD(LINEDEVCAPS, dwMedCtlCallStateMaxListSize, 108), FIELD(LINEDEVCAPS, dwDevCapFlags, 112),
                FIELD(LINEDEVCAPS, dwMaxNumActiveCalls, 116), FIELD(LINEDEVCAPS, dwAnswerMode, 120),
                FIELD(LINEDEVCAPS, dwRingModes, 124),        FIELD(LINEDEVCAPS, dwLineStates, 128),
                FIELD(LINEDEVCAPS, dwUUIAcceptSize, 132),    FIELD(LINEDEVCAPS, dwUUICallInfoSize, 152),
                FIELD(LINEDEVCAPS, MinDialParams, 156),      FIELD(LINEDEVCAPS, MaxDialParams, 172),
                FIELD(LINEDEVCAPS, DefaultDialParams, 188),  FIELD(LINEDEVCAPS, dwNumTerminals, 204),
                FIELD(LINEDEVCAPS, dwTerminalCapsSize, 208), FIELD(LINEDEVCAPS, dwTerminalTextOffset, 224),
                FIELD(LINEDEVCAPS, dwDevSpecificSize, 228),  FIELD(LINEDEVCAPS, dwDevSpecificOffset, 232),
                FIELD(LINEDEVCAPS, dwLineFeatures, 236)});
}

// The handle hLine sits at 12 and the next field at 16, so a handle must stay four bytes wide even
// where pointers are eight. Widening the handle type would shift the rest of the record.
TEST(RecordLayout, LineCallInfo) {
  // The party blocks repeat every 20 bytes from 108: flags, then size and offset of the address,
  // then size and offset of the name. The fifth block starts at 188 and ends at 208, where the
  // size and offset pairs begin, eight bytes to a pair.
  ExpectLayout({FIELD(LINECALLINFO, dwTotalSize, 0),           FIELD(LINECALLINFO, hLine, 12),
                FIELD(LINECALLINFO, dwLineDeviceID, 16),       FIELD(LINECALLINFO, dwAddressID, 20),
                FIELD(LINECALLINFO, dwBearerMode, 24),         FIELD(LINECALLINFO, dwRate, 28),
                FIELD(LINECALLINFO, dwMediaMode, 32),          FIELD(LINECALLINFO, dwAppSpecific, 36),
                FIELD(LINECALLINFO, dwCallID, 40),             FIELD(LINECALLINFO, dwRelatedCallID, 44),
                FIELD(LINECALLINFO, dwCallParamFlags, 48),     FIELD(LINECALLINFO, dwCallStates, 52),
                FIELD(LINECALLINFO, dwMonitorDigitModes, 56),  FIELD(LINECALLINFO, dwMonitorMediaModes, 60),
                FIELD(LINECALLINFO, DialParams, 64),           FIELD(LINECALLINFO, dwOrigin, 80),
                FIELD(LINECALLINFO, dwReason, 84),             FIELD(LINECALLINFO, dwCompletionID, 88),
                FIELD(LINECALLINFO, dwNumOwners, 92),          FIELD(LINECALLINFO, dwNumMonitors, 96),
                FIELD(LINECALLINFO, dwCountryCode, 100),       FIELD(LINECALLINFO, dwTrunk, 104),
                FIELD(LINECALLINFO, dwCallerIDFlags, 108),     FIELD(LINECALLINFO, dwCallerIDSize, 112),
                FIELD(LINECALLINFO, dwCallerIDOffset, 116),    FIELD(LINECALLINFO, dwCallerIDNameSize, 120),
                FIELD(LINECALLINFO, dwCallerIDNameOffset, 124), FIELD(LINECALLINFO, dwCalledIDFlags, 128),
                FIELD(LINECALLINFO, dwConnectedIDFlags, 148),  FIELD(LINECALLINFO, dwRedirectionIDFlags, 168),
                FIELD(LINECALLINFO, dwRedirectingIDFlags, 188), FIELD(LINECALLINFO, dwAppNameSize, 208),
                FIELD(LINECALLINFO, dwDisplayableAddressSize, 216), FIELD(LINECALLINFO, dwCalledPartySize, 224),
                FIELD(LINECALLINFO, dwCommentSize, 232),       FIELD(LINECALLINFO, dwDisplaySize, 240),
                FIELD(LINECALLINFO, dwUserUserInfoSize, 248),  FIELD(LINECALLINFO, dwHighLevelCompSize, 256),
                FIELD(LINECALLINFO, dwLowLevelCompSize, 264),  FIELD(LINECALLINFO, dwChargingInfoSize, 272),
                FIELD(LINECALLINFO, dwTerminalModesSize, 280), FIELD(LINECALLINFO, dwDevSpecificSize, 288),
                FIELD(LINECALLINFO, dwDevSpecificOffset, 292)});
}

// Here the bearer mode follows dwTotalSize directly at 4, without the needed and used sizes that
// LINEDEVCAPS keeps at 4 and 8. Code that handles record headers in a common way must not assume
// those two fields here.
TEST(RecordLayout, LineCallParams) {
  // From 48 on, the variable parts are size and offset pairs of eight bytes. The last pair starts
  // at 104, its offset is at 108, and the record ends at 112.
  ExpectLayout({FIELD(LINECALLPARAMS, dwTotalSize, 0),        FIELD(LINECALLPARAMS, dwBearerMode, 4),
                FIELD(LINECALLPARAMS, dwMinRate, 8),          FIELD(LINECALLPARAMS, dwMaxRate, 12),
                FIELD(LINECALLPARAMS, dwMediaMode, 16),       FIELD(LINECALLPARAMS, dwCallParamFlags, 20),
                FIELD(LINECALLPARAMS, dwAddressMode, 24),     FIELD(LINECALLPARAMS, dwAddressID, 28),
                FIELD(LINECALLPARAMS, DialParams, 32),        FIELD(LINECALLPARAMS, dwOrigAddressSize, 48),
                FIELD(LINECALLPARAMS, dwDisplayableAddressSize, 56), FIELD(LINECALLPARAMS, dwCalledPartySize, 64),
                FIELD(LINECALLPARAMS, dwCommentSize, 72),     FIELD(LINECALLPARAMS, dwUserUserInfoSize, 80),
                FIELD(LINECALLPARAMS, dwHighLevelCompSize, 88), FIELD(LINECALLPARAMS, dwLowLevelCompSize, 96),
                FIELD(LINECALLPARAMS, dwDevSpecificSize, 104), FIELD(LINECALLPARAMS, dwDevSpecificOffset, 108)});
}

// The rows start at 12, behind the leading size fields. The last one, at 176, ends at 180, the
// size pinned in FixedPartSizes.
TEST(RecordLayout, LineAddressCaps) {
  ExpectLayout({FIELD(LINEADDRESSCAPS, dwLineDeviceID, 12),     FIELD(LINEADDRESSCAPS, dwAddressSize, 16),
                FIELD(LINEADDRESSCAPS, dwAddressOffset, 20),    FIELD(LINEADDRESSCAPS, dwAddressSharing, 32),
                FIELD(LINEADDRESSCAPS, dwAddressStates, 36),    FIELD(LINEADDRESSCAPS, dwCallerIDFlags, 44),
                FIELD(LINEADDRESSCAPS, dwCallStates, 64),       FIELD(LINEADDRESSCAPS, dwDisconnectModes, 80),
                FIELD(LINEADDRESSCAPS, dwMaxNumActiveCalls, 84), FIELD(LINEADDRESSCAPS, dwAddrCapFlags, 104),
                FIELD(LINEADDRESSCAPS, dwCallFeatures, 108),    FIELD(LINEADDRESSCAPS, dwTransferModes, 120),
                FIELD(LINEADDRESSCAPS, dwMaxCallCompletions, 148), FIELD(LINEADDRESSCAPS, dwCompletionMsgTextOffset, 172),
                FIELD(LINEADDRESSCAPS, dwAddressFeatures, 176)});
}

// VARSTRING ends right after dwStringOffset, at 20 + 4 = 24, so data placed straight behind the
// fixed part has the string offset 24.
TEST(RecordLayout, VarStringAndPhoneCaps) {
  ExpectLayout({FIELD(VARSTRING, dwStringFormat, 12), FIELD(VARSTRING, dwStringSize, 16),
                FIELD(VARSTRING, dwStringOffset, 20)});
  // The final pair at 136 and 140 closes the phone record at 144, which leaves no room for tail
  // padding.
  ExpectLayout({FIELD(PHONECAPS, dwProviderInfoSize, 12),   FIELD(PHONECAPS, dwPhoneInfoSize, 20),
                FIELD(PHONECAPS, dwPermanentPhoneID, 28),   FIELD(PHONECAPS, dwPhoneNameSize, 32),
                FIELD(PHONECAPS, dwPhoneNameOffset, 36),    FIELD(PHONECAPS, dwStringFormat, 40),
                FIELD(PHONECAPS, dwPhoneStates, 44),        FIELD(PHONECAPS, dwHookSwitchDevs, 48),
                FIELD(PHONECAPS, dwSpeakerHookSwitchModes, 56), FIELD(PHONECAPS, dwVolumeFlags, 64),
                FIELD(PHONECAPS, dwNumRingModes, 80),       FIELD(PHONECAPS, dwNumButtonLamps, 84),
                FIELD(PHONECAPS, dwLampModesOffset, 108),   FIELD(PHONECAPS, dwNumSetData, 112),
                FIELD(PHONECAPS, dwNumGetData, 124),        FIELD(PHONECAPS, dwDevSpecificSize, 136),
                FIELD(PHONECAPS, dwDevSpecificOffset, 140)});
}

}  // namespace
