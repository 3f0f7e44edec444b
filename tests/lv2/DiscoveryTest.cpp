// The bundle as a host discovers it: the plug-in, every port with its range, properties and
// units against the effect's parameter table, the latency and enabled designations, the
// transport port, and the nine factory presets carrying the effect's own preset values.
#include "LilvSupport.h"

#include "effect/ParamTable.h"

#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

#include <cmath>

namespace corvane::lv2test {
namespace {

// Owns one node and frees it at the end of the scope, also when an ASSERT leaves the test early.
// Copying is deleted because two owners would free the same node twice. Use it only for nodes the
// caller must free, such as those from World::uri, and not for nodes lilv still owns, such as a
// port's symbol.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

TEST(Lv2Discovery, ThePluginHasStereoAudioOneControlPerParameterEnabledLatencyAndTransport)
{
    World& w = world();
    Node name(lilv_plugin_get_name(w.plugin));
    EXPECT_STREQ(lilv_node_as_string(name.node), "Corvane Dezuv: Compressor");
    const auto controls = lv2::controlParams(oracle());
    // The literal count makes adding or removing a parameter a visible change here, since the port
    // indices and the rows of the next test depend on it.
    EXPECT_EQ(controls.size(), 23u);
    // Fatal, because the lookups by index below rely on the ports being there.
    ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), layout().count());
    EXPECT_TRUE(lilv_plugin_has_latency(w.plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(w.plugin), layout().latency());

    Node audio(w.uri(LV2_CORE__AudioPort)), input(w.uri(LV2_CORE__InputPort)), output(w.uri(LV2_CORE__OutputPort)),
        control(w.uri(LV2_CORE__ControlPort));
    // The audio ports are checked by index, as their order is part of the contract: inputs at 0
    // and 1, outputs at 2 and 3.
    const char* audioSymbols[] = {"in_l", "in_r", "out_l", "out_r"};
    for (uint32_t i = 0; i < 4; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), audioSymbols[i]);
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, audio.node));
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, i < 2 ? input.node : output.node));
    }

    Node enabledDesignation(w.uri(LV2_CORE__enabled)), latencyDesignation(w.uri(LV2_CORE__latency));
    // The port is found by its designation and direction, the way a host finds it, and must then
    // be the same one the layout computes.
    const LilvPort* enabled = lilv_plugin_get_port_by_designation(w.plugin, input.node, enabledDesignation.node);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(lilv_port_get_index(w.plugin, enabled), layout().enabled());
    const LilvPort* latency = lilv_plugin_get_port_by_designation(w.plugin, output.node, latencyDesignation.node);
    ASSERT_TRUE(latency);
    EXPECT_TRUE(lilv_port_is_a(w.plugin, latency, control.node));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, latency)), "latency");

    // The host's transport comes on an optional atom sequence port that takes time:Position.
    Node atomPort(w.uri(LV2_ATOM__AtomPort)), sequence(w.uri(LV2_ATOM__Sequence)),
        position(w.uri(LV2_TIME__Position)), optional(w.uri(LV2_CORE__connectionOptional));
    const LilvPort* transport = lilv_plugin_get_port_by_index(w.plugin, layout().transport());
    ASSERT_TRUE(transport);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, transport)), "transport");
    EXPECT_TRUE(lilv_port_is_a(w.plugin, transport, atomPort.node));
    EXPECT_TRUE(lilv_port_is_a(w.plugin, transport, input.node));
    EXPECT_TRUE(lilv_port_supports_event(w.plugin, transport, position.node));
    EXPECT_TRUE(lilv_port_has_property(w.plugin, transport, optional.node));
    Node bufferType(w.uri(LV2_ATOM__bufferType));
    // The query returns a collection that the caller frees. EXPECT is used on it so that a
    // mismatch still reaches the free below.
    LilvNodes* types = lilv_port_get_value(w.plugin, transport, bufferType.node);
    EXPECT_TRUE(types && lilv_nodes_contains(types, sequence.node));
    lilv_nodes_free(types);
}

TEST(Lv2Discovery, ControlPortsCarryTheTableRangesPropertiesAndUnits)
{
    World& w = world();
    Node toggled(w.uri(LV2_CORE__toggled)), enumeration(w.uri(LV2_CORE__enumeration)),
        logarithmic(w.uri(LV2_PORT_PROPS__logarithmic)), unitPredicate(w.uri(LV2_UNITS__unit));
    // The expected properties of one control port. The range, name, list entries and logarithmic
    // flag are not repeated here, as they come from the effect's own table.
    struct Row {
        const char* symbol;
        const char* unit;  // null: none
        bool toggle, list;
    };
    // The rows must stay in the order of controlParams: row i is compared with controls[i] and
    // with port kFirstControl + i. A new parameter needs its row at the same position.
    const Row rows[] = {
        {"threshold", LV2_UNITS__db, false, false},
        {"ratio", nullptr, false, false},
        {"attack", LV2_UNITS__ms, false, false},
        {"release", LV2_UNITS__ms, false, false},
        {"knee", LV2_UNITS__db, false, false},
        {"makeup", LV2_UNITS__db, false, false},
        {"mix", LV2_UNITS__pc, false, false},
        {"input_gain", LV2_UNITS__db, false, false},
        {"output_gain", LV2_UNITS__db, false, false},
        {"range", LV2_UNITS__db, false, false},
        {"hold", LV2_UNITS__ms, false, false},
        {"lookahead", LV2_UNITS__ms, false, false},
        {"style", nullptr, false, true},
        {"auto_release", nullptr, true, false},
        {"auto_gain", nullptr, true, false},
        {"dry_gain", LV2_UNITS__db, false, false},
        {"detector_high_pass", nullptr, true, false},
        {"detector_high_pass_freq", LV2_UNITS__hz, false, false},
        {"detector_low_pass", nullptr, true, false},
        {"detector_low_pass_freq", LV2_UNITS__hz, false, false},
        {"listen_to_detector", nullptr, true, false},
        {"stereo_link", LV2_UNITS__pc, false, false},
        {"detection", nullptr, false, true},
    };
    const auto controls = lv2::controlParams(oracle());
    // Must hold before the loop, which indexes rows by the number of controls.
    ASSERT_EQ(std::size(rows), controls.size());
    for (uint32_t i = 0; i < controls.size(); ++i) {
        const Row& row = rows[i];
        const desktop::ParamSpec& spec = *controls[i];
        SCOPED_TRACE(row.symbol);
        Node symbol(lilv_new_string(w.world, row.symbol));
        // The port is looked up by symbol and its index is compared afterwards, so both a renamed
        // symbol and a moved port are caught.
        const LilvPort* port = lilv_plugin_get_port_by_symbol(w.plugin, symbol.node);
        ASSERT_TRUE(port);
        EXPECT_EQ(lilv_port_get_index(w.plugin, port), lv2::kFirstControl + i);
        Node portName(lilv_port_get_name(w.plugin, port));
        EXPECT_EQ(lilv_node_as_string(portName.node), spec.name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // lilv allocates the three nodes for the caller, hence the three frees after the
        // comparisons.
        lilv_port_get_range(w.plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // Compared exactly: a range that lost digits on its way into the bundle's text fails.
        EXPECT_EQ(lilv_node_as_float(def), spec.defaultValue);
        EXPECT_EQ(lilv_node_as_float(min), spec.minValue);
        EXPECT_EQ(lilv_node_as_float(max), spec.maxValue);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        EXPECT_EQ(lilv_port_has_property(w.plugin, port, toggled.node), row.toggle);
        EXPECT_EQ(lilv_port_has_property(w.plugin, port, enumeration.node), row.list);
        EXPECT_EQ(lilv_port_has_property(w.plugin, port, logarithmic.node), spec.logScale);
        LilvNodes* units = lilv_port_get_value(w.plugin, port, unitPredicate.node);
        if (row.unit) {
            // Exactly one unit is required, so a port that declares two fails even if the first
            // one is right.
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), row.unit);
        } else {
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        }
        lilv_nodes_free(units);
        if (row.list) {
            // Every entry of the list, at its plain value.
            LilvScalePoints* points = lilv_port_get_scale_points(w.plugin, port);
            // Comparing the sizes first catches extra points in the bundle, which the lookups
            // below would not notice.
            ASSERT_EQ(lilv_scale_points_size(points), spec.list.size());
            // Keyed by value, because the comparison must not depend on the order in which lilv
            // hands out the points.
            std::map<float, std::string> seen;
            LILV_FOREACH (scale_points, it, points) {
                const LilvScalePoint* p = lilv_scale_points_get(points, it);
                // The label is copied into a std::string here, since the node's text goes away
                // with the points freed below.
                seen[lilv_node_as_float(lilv_scale_point_get_value(p))] =
                    lilv_node_as_string(lilv_scale_point_get_label(p));
            }
            lilv_scale_points_free(points);
            // Entry k must sit at the minimum plus k; with a minimum of 0 the third entry is
            // expected at 2. A missing value makes the map insert an empty string, which then
            // differs from the label.
            for (size_t k = 0; k < spec.list.size(); ++k)
                EXPECT_EQ(seen[spec.minValue + static_cast<float>(k)], spec.list[k]);
        }
    }
}

TEST(Lv2Discovery, TheNineFactoryPresetsCarryTheEffectPresetValues)
{
    World& w = world();
    Node presetClass(w.uri(LV2_PRESETS__Preset));
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass.node);
    // The bundle must have as many presets as the effect, and the next line pins that number, so
    // dropping one from both is noticed as well.
    ASSERT_EQ(lilv_nodes_size(presets), oracle().presets().size());
    ASSERT_EQ(oracle().presets().size(), 9u);
    // Preset label to port symbol to value. Two presets with the same label would share one entry.
    std::map<std::string, std::map<std::string, float>> found;
    LILV_FOREACH (nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        // Loads the files the preset refers to. Without this step the world may know only that the
        // preset exists, and not its port values.
        lilv_world_load_resource(w.world, preset);
        LilvState* state = lilv_state_new_from_world(w.world, w.urids.mapFeature(), preset);
        ASSERT_TRUE(state);
        // The reference points into a std::map, whose entries do not move when others are added.
        auto& ports = found[lilv_state_get_label(state)];
        // Without captures the lambda converts to the C callback lilv expects, so the target map
        // travels through the user pointer. Values of another size than a float are skipped, and
        // the size comparison further down then reports the gap.
        auto collect = [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
            if (size == sizeof(float))
                (*static_cast<std::map<std::string, float>*>(user))[symbol] = *static_cast<const float*>(value);
        };
        lilv_state_emit_port_values(state, collect, &ports);
        lilv_state_free(state);
    }
    lilv_nodes_free(presets);

    const auto controls = lv2::controlParams(oracle());
    for (size_t p = 0; p < oracle().presets().size(); ++p) {
        const std::string& name = oracle().presets()[p].name;
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count(name));
        const auto& ports = found[name];
        // Together with the loop below this ties the preset to the controls: none may be left out
        // of it, and every value the effect sets must have its port.
        EXPECT_EQ(ports.size(), controls.size());
        // Goes from parameter id to port symbol through portSymbol, the naming rule shared with
        // the plug-in's code.
        for (const auto& [id, value] : oracle().presetValues(static_cast<int>(p))) {
            const std::string symbol = lv2::portSymbol(oracle().param(id)->name);
            // Checked first because at() on the next line would throw for an unknown symbol.
            ASSERT_TRUE(ports.count(symbol)) << symbol;
            EXPECT_EQ(ports.at(symbol), value) << symbol;
        }
    }
}

}  // namespace
}  // namespace corvane::lv2test
