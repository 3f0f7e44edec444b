// The binding's side of the beat slot: turns each audio block's host timeline into the
// snapshot the panel's beat grid reads, storing it only when the panel would compute
// something else from it. One per plug-in instance; every format's binding uses it.
#pragma once

#include "effect/BeatTransport.h"

#include <cstdint>

namespace corvane::desktop {

class BeatPublisher {
public:
    BeatPublisher() { setRate(0.0); }

    // [main thread, audio stopped] The refresh interval is counted in samples of this rate.
    void setRate(double sampleRate);
    // The next publish stores whatever it holds (after activation).
    void restart() { stored_ = false; }

    // The host's timeline at the start of a block. [audio thread]
    void publish(QVKBeatSlot& slot, const QVKBeatHostTime& host);
    // Audio samples processed since; call once per block, with or without a publish.
    void advance(int64_t frames)
    {
        if (frames > 0)
            samples_ += frames;
    }

private:
    QVKBeatBarRate barRate_{};
    // The payload last stored and the samples processed since.
    QVKBeatTransport last_{};
    int64_t samples_ = 0;
    bool stored_ = false;
    int64_t refreshSamples_ = 0;
    double secondsPerSample_ = 0.0;
    // The host's timeline behind the last store, and where its position goes from there.
    QVKBeatHostTime source_{};
    double quartersPerSample_ = 0.0;
    double slack_ = 0.0;
};

}  // namespace corvane::desktop
