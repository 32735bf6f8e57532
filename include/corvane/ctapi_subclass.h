// The telephony callback entry points of cTapi (module mdlTapiSubClass).
// The service calls them with the callback instance the control gave when
// it opened its line or phone; the entry point finds the live control that
// owns the instance and hands it the message. An instance of 0 or of a
// control that no longer exists is dropped. No fault leaves an entry point.
#pragma once

#include "corvane/ctapi.h"
#include "corvane/platform/tapi.h"

namespace corvane::mdlTapiSubClass {

void LineCallbackProc(platform::DWORD hDevice, platform::DWORD dwMsg, platform::CallbackInstance dwCallbackInstance,
                      platform::DWORD dwParam1, platform::DWORD dwParam2, platform::DWORD dwParam3);
void PhoneCallbackProc(platform::DWORD hDevice, platform::DWORD dwMsg, platform::CallbackInstance dwCallbackInstance,
                       platform::DWORD dwParam1, platform::DWORD dwParam2, platform::DWORD dwParam3);

// The callback instance of a control (what its opens give the service).
platform::CallbackInstance InstanceOf(const cTapi& control);

}  // namespace corvane::mdlTapiSubClass
