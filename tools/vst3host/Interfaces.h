// What every interface of the host answers with. Interfaces are matched by their inline
// TUIDs (X_iid), never through X::iid: this library defines no SDK symbol, so it links beside
// the SDK library without clashes.
#pragma once

#include "tools/vst3host/Host.h"

namespace corvane::vst3host {

inline bool same(const sb::TUID a, const sb::TUID b)
{
    return sb::FUnknownPrivate::iidEqual(a, b);
}

template <typename Interface, typename Self>
inline sb::tresult answer(Self* self, void** obj)
{
    self->addRef();
    *obj = static_cast<Interface*>(self);
    return sb::kResultOk;
}

}  // namespace corvane::vst3host
