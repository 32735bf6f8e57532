// The module's callback entry points for line and phone messages: each
// message goes to the live control its callback instance names (the book
// of live controls is control_book.cpp), and whatever goes wrong in its
// handling is trapped here.
#include "corvane/ctapi_subclass.h"

#include "telephony/control_book.h"

namespace corvane::mdlTapiSubClass {

struct Dispatch {
  static void Message(platform::DWORD hDevice, platform::DWORD dwMsg, platform::CallbackInstance instance,
                      platform::DWORD p1, platform::DWORD p2, platform::DWORD p3) {
    if (instance == 0) return;
    cTapi* control = ctapi_book::Find(instance);
    if (!control) return;
    try {
      control->DispatchTapiMessage(hDevice, dwMsg, p1, p2, p3);
    } catch (...) {
      // Whatever went wrong ends this message's handling only; the service
      // never sees it.
    }
  }
};

void LineCallbackProc(platform::DWORD hDevice, platform::DWORD dwMsg, platform::CallbackInstance dwCallbackInstance,
                      platform::DWORD dwParam1, platform::DWORD dwParam2, platform::DWORD dwParam3) {
  Dispatch::Message(hDevice, dwMsg, dwCallbackInstance, dwParam1, dwParam2, dwParam3);
}

void PhoneCallbackProc(platform::DWORD hDevice, platform::DWORD dwMsg, platform::CallbackInstance dwCallbackInstance,
                       platform::DWORD dwParam1, platform::DWORD dwParam2, platform::DWORD dwParam3) {
  Dispatch::Message(hDevice, dwMsg, dwCallbackInstance, dwParam1, dwParam2, dwParam3);
}

platform::CallbackInstance InstanceOf(const cTapi& control) { return ctapi_book::InstanceOf(&control); }

}  // namespace corvane::mdlTapiSubClass
