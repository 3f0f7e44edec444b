// One effect parameter as the host sees it: the SDK's Parameter with the effect's own
// normalisation and value texts. Bound to the effect's ParamSpec, which lives as long as the
// effect, and so as long as the component that owns both.
#pragma once

#include "effect/Effect.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace corvane::vst3 {

class ZRParameter : public Steinberg::Vst::Parameter {
public:
    // [main thread] Fills the host record: titles, unit text, step count, flags, default.
    ZRParameter(const desktop::ParamSpec& spec, const desktop::Effect& effect,
                Steinberg::Vst::UnitID unitId);

    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const SMTG_OVERRIDE;

    const desktop::ParamSpec& spec() const { return spec_; }

    OBJ_METHODS(ZRParameter, Steinberg::Vst::Parameter)

private:
    const desktop::ParamSpec& spec_;
    const desktop::Effect& effect_;
};

}  // namespace corvane::vst3
