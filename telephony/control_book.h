// The live cTapi controls, by callback instance. An instance is a number
// issued once per control and never reused, so a message that names a
// control that has gone finds nothing.
#pragma once

#include "corvane/ctapi.h"

namespace corvane::ctapi_book {

platform::CallbackInstance Enter(cTapi* control);
void Leave(platform::CallbackInstance instance);
cTapi* Find(platform::CallbackInstance instance);
platform::CallbackInstance InstanceOf(const cTapi* control);
// Whether the instance still names a live control: a handler may destroy
// its control while an event is being raised.
inline bool Alive(platform::CallbackInstance instance) { return Find(instance) != nullptr; }

}  // namespace corvane::ctapi_book
