// The built LV2 bundle as a host sees it through lilv: one world per test program, a URID map
// and unmap, instances with their ports connected to plain buffers, and the effect's values
// read back from the instance's own saved state.
#pragma once

#include "compressor/CompressorEffect.h"
#include "lv2/Ports.h"
#include "state/Dictionary.h"
#include "state/State.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::lv2test {

// Maps URIs to numbers from 1, as a host does; not thread-safe (tests map on one thread).
class Urids {
public:
    // The C structs hold a pointer back to this object, and the feature list holds pointers to its
    // members, so the object must stay where it was built. The list ends with a null pointer, as
    // LV2 requires.
    Urids()
    {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*>(h)->map(uri); };
        unmap_.handle = this;
        unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<Urids*>(h)->unmap(urid); };
        mapFeature_ = {LV2_URID__map, &map_};
        unmapFeature_ = {LV2_URID__unmap, &unmap_};
        features_ = {&mapFeature_, &unmapFeature_, nullptr};
    }
    // Gives a known URI its old number and a new one the next: the first URI becomes 1, the second
    // 2, and asking for the first again gives 1. Numbers start at 1 because LV2 reserves 0 for no
    // URID.
    LV2_URID map(const char* uri)
    {
        for (size_t i = 0; i < uris_.size(); ++i)
            if (uris_[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris_.emplace_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }
    const char* unmap(LV2_URID urid) const
    {
        // 0 and numbers not yet handed out give null.
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }
    const LV2_Feature* const* features() const { return features_.data(); }

private:
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    LV2_Feature mapFeature_{}, unmapFeature_{};
    std::vector<const LV2_Feature*> features_;
};

// The lilv world with the one bundle loaded, and the URID map shared by all instances of the
// program. Sharing matters for state: a key mapped by a test is the number the plug-in got for the
// same URI.
struct World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;
    World()
    {
        world = lilv_world_new();
        // Only the bundle under test: nothing the machine has installed takes part.
        const std::string path = std::string(CORVANE_LV2_BUNDLE) + "/";
        // lilv takes the bundle as a directory URI, which must end in a slash.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, lv2::kPluginUri);
        // Null when the bundle does not hold the plug-in; world() turns that into an exception.
        // The plug-in belongs to the world and is not freed separately.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World() { lilv_world_free(world); }
    // The caller owns the returned node and must free it.
    LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }
};

inline World& world()
{
    // Built at the first call and kept until the program ends. If the plug-in is missing, each
    // later call throws again, so the tests fail instead of using a null plug-in.
    static World w;
    if (!w.plugin)
        throw std::runtime_error("the plug-in is not in the bundle");
    return w;
}

// A fresh effect of the same build, for the expected table, presets and conversions.
inline const desktop::Effect& oracle()
{
    // One effect shared by the tests, handed out as const so that none can change the expected
    // values for another. References to its parameter specs stay usable through the whole test.
    static std::unique_ptr<desktop::Effect> effect = desktop::createEffect();
    return *effect;
}

// The port positions depend on nothing but the number of control parameters.
inline lv2::PortLayout layout()
{
    return {static_cast<uint32_t>(lv2::controlParams(oracle()).size())};
}

// Finds the port by the parameter's position in controlParams, the same order in which the ports
// are connected.
inline uint32_t portOf(uint32_t id)
{
    const auto controls = lv2::controlParams(oracle());
    for (uint32_t i = 0; i < controls.size(); ++i)
        if (controls[i]->id == id)
            return lv2::kFirstControl + i;
    // The ASSERT macros need a function returning void, so this records a failure without ending
    // the test.
    ADD_FAILURE() << "no port for parameter " << id;
    return 0;
}

// One instance with every port connected: stereo buffers of `frames`, the controls at their
// defaults, enabled on.
class Instance {
public:
    explicit Instance(double rate = 48000.0, uint32_t frames = 512)
        : in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames))
    {
        World& w = world();
        instance_ = lilv_plugin_instantiate(w.plugin, rate, w.urids.features());
        // Thrown because a constructor cannot report a refusal otherwise. The destructor does not
        // run then, and there is no instance to free.
        if (!instance_)
            throw std::runtime_error("instantiate refused");
        const auto controls = lv2::controlParams(oracle());
        // Sized before connectAll, which hands out the elements' addresses; a later resize would
        // leave the ports pointing at old memory.
        controls_.resize(controls.size());
        for (size_t i = 0; i < controls.size(); ++i)
            controls_[i] = controls[i]->defaultValue;
        // LV2 order: instantiate, connect, activate, run. The destructor goes the other way, with
        // deactivate before free.
        connectAll();
        lilv_instance_activate(instance_);
    }
    ~Instance()
    {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    // The ports point into this object's own members, and the handle has one owner, so a copy
    // would be wrong on both counts.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Call it again whenever the vectors in or out were replaced or may have reallocated, since
    // the plug-in keeps the raw pointers. The transport port is not connected here.
    void connectAll()
    {
        for (uint32_t c = 0; c < 2; ++c) {
            lilv_instance_connect_port(instance_, lv2::kInLeft + c, in[c].data());
            lilv_instance_connect_port(instance_, lv2::kOutLeft + c, out[c].data());
        }
        for (uint32_t i = 0; i < controls_.size(); ++i)
            lilv_instance_connect_port(instance_, lv2::kFirstControl + i, &controls_[i]);
        lilv_instance_connect_port(instance_, layout().enabled(), &enabled);
        lilv_instance_connect_port(instance_, layout().latency(), &latency);
    }
    // The reference is the connected memory itself; a value written here is picked up by the next
    // run.
    float& control(uint32_t id) { return controls_[portOf(id) - lv2::kFirstControl]; }
    void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance_, port, data); }
    void run(uint32_t frames) { lilv_instance_run(instance_, frames); }
    LilvInstance* get() const { return instance_; }
    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    }

    // The saved-state chunk, through the state interface as a host calls it.
    std::vector<uint8_t> chunk() const
    {
        // Receives what the callback stores. The bytes are copied because the plug-in's pointer is
        // only good during the call.
        struct Out {
            std::vector<uint8_t> bytes;
        } saved;
        auto store = [](LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            auto* o = static_cast<Out*>(h);
            const auto* p = static_cast<const uint8_t*>(value);
            o->bytes.assign(p, p + size);
            return LV2_STATE_SUCCESS;
        };
        // No features are passed to save, so the plug-in has to use the URID map it got when
        // instantiated.
        EXPECT_EQ(stateInterface()->save(lilv_instance_get_handle(instance_), store, &saved, 0, nullptr),
                  LV2_STATE_SUCCESS);
        return saved.bytes;
    }
    // The effect's plain values and bypass, as the instance saves them.
    std::map<uint32_t, double> values(bool* bypass = nullptr) const
    {
        std::map<uint32_t, double> out;
        const std::vector<uint8_t> bytes = chunk();
        auto dictionary = desktop::state::decode(bytes.data(), bytes.size());
        // On a failed decode the map comes back empty and *bypass is left untouched, so a caller
        // should start it at the value it does not expect.
        if (!dictionary) {
            ADD_FAILURE() << "the saved chunk does not decode";
            return out;
        }
        if (bypass)
            *bypass = desktop::state::bypassIn(dictionary.get());
        const desktop::state::Saved saved = desktop::state::read(oracle(), dictionary.get());
        for (const auto& [id, value] : saved.values)
            out[id] = value;
        return out;
    }

    // Public so that tests can fill and resize them; resizing calls for connectAll.
    std::vector<std::vector<float>> in, out;
    float enabled = 1.0f;
    // No valid latency is negative, so -1 shows a port that was never written.
    float latency = -1.0f;

private:
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
};

}  // namespace corvane::lv2test
