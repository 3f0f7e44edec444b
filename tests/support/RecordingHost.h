// The host side of the panel contract for tests: a ZRPanelCallbacks record whose value
// callback answers from a table and whose setValue records every gesture step, plus
// builders for scripted ZRPanelInput frames.
#pragma once

#include "panels/PanelContract.h"

#include <map>
#include <string>
#include <vector>

namespace corvane::testsupport {

struct HostEdit {
    uint32_t id;
    float value;
    int32_t phase;
};

class RecordingHost {
public:
    RecordingHost()
    {
        callbacks.context = this;
        callbacks.value = [](void* c, uint32_t id) { return static_cast<RecordingHost*>(c)->values[id]; };
        callbacks.setValue = [](void* c, uint32_t id, float v, int32_t phase) {
            auto* host = static_cast<RecordingHost*>(c);
            host->edits.push_back({id, v, phase});
            if (phase == 1)
                host->values[id] = v;
        };
        for (float& v : callbacks.viewOptions)
            v = -1;
    }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The phases sent for id, in order: "0 1 1 2".
    std::string phases(uint32_t id) const
    {
        std::string out;
        for (const HostEdit& e : edits)
            if (e.id == id)
                out += (out.empty() ? "" : " ") + std::to_string(e.phase);
        return out;
    }

    ZRPanelCallbacks callbacks{};
    std::map<uint32_t, float> values;
    std::vector<HostEdit> edits;
};

namespace input {

inline ZRPanelInput hover(float x, float y)
{
    ZRPanelInput in{};
    in.x = x;
    in.y = y;
    return in;
}

inline ZRPanelInput press(float x, float y, bool doubleClick = false)
{
    ZRPanelInput in = hover(x, y);
    in.down = in.pressed = 1;
    in.doubleClick = doubleClick;
    return in;
}

inline ZRPanelInput hold(float x, float y)
{
    ZRPanelInput in = hover(x, y);
    in.down = 1;
    return in;
}

inline ZRPanelInput release(float x, float y)
{
    ZRPanelInput in = hover(x, y);
    in.released = 1;
    return in;
}

// Wheel notches at a point: up and right positive.
inline ZRPanelInput wheel(float x, float y, float up, float right = 0, bool fine = false)
{
    ZRPanelInput in = hover(x, y);
    in.scroll = up;
    in.scrollX = right;
    in.fine = fine;
    return in;
}

}  // namespace input

}  // namespace corvane::testsupport
