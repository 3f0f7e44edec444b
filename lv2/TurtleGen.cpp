// Writes the bundle's Turtle from the effect itself (parameter table, factory presets), so the
// ports a host sees are the parameters the module runs:
//   corvane_lv2_ttl OUT_DIR  ->  manifest.ttl, compressor.ttl, presets.ttl
#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"
#include "lv2/Ports.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using corvane::desktop::ParamSpec;
namespace lv2 = corvane::lv2;

// Each of the three documents starts with this block, because a prefixed name resolves only within
// the file that declares its prefix.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Shortest text that reads back as the same float, always a Turtle decimal or double.
std::string number(float value)
{
    // std::to_chars ignores the locale, so the decimal separator is always a point. A whole number
    // such as 5 comes out as "5" and gets ".0", since bare digits would read as a Turtle integer;
    // "1e+06" already has an exponent and stays as it is.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Escapes the two characters that would end or alter a short Turtle string. Everything else is
// copied unchanged, so the text must hold no line break, which such a string cannot contain.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Null stands for a unit without an LV2 counterpart here; controlPort() then leaves out the
// units:unit line.
const char* unitFor(int32_t unit)
{
    switch (unit) {
    case ZRUnitDecibels: return "units:db";
    case ZRUnitMilliseconds: return "units:ms";
    case ZRUnitPercent: return "units:pc";
    case ZRUnitHertz: return "units:hz";
    case ZRUnitSeconds: return "units:s";
    default: return nullptr;
    }
}

// The manifest and the presets file must name a preset by the same URI, so both build it here:
// "Drum Bus" ends in "#preset-drum_bus". Preset names that differ only in case or punctuation
// would share one URI and must be avoided.
std::string presetUri(const std::string& name)
{
    return std::string(lv2::kPluginUri) + "#preset-" + lv2::portSymbol(name);
}

// Writes symbol and name without escaping, so pass plain literals only. The closing comma keeps
// the port list open, which means another port has to follow.
void audioPort(std::ostream& out, uint32_t index, bool input, const char* symbol, const char* name)
{
    out << "    [\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
        << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol
        << "\" ;\n        lv2:name \"" << name << "\"\n    ] ,\n";
}

// Each property after the first brings its own leading " ;", so the optional ones can be added or
// left out without a stray separator. The symbol comes from the title, so renaming a parameter
// changes the symbol by which presets find its port, and two titles must not reduce to the same
// symbol.
void controlPort(std::ostream& out, uint32_t index, const ParamSpec& spec)
{
    out << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << index
        << " ;\n        lv2:symbol \"" << lv2::portSymbol(spec.name) << "\" ;\n        lv2:name "
        << quoted(spec.name) << " ;\n        lv2:default " << number(spec.defaultValue)
        << " ;\n        lv2:minimum " << number(spec.minValue) << " ;\n        lv2:maximum "
        << number(spec.maxValue);
    if (lv2::isToggle(spec)) {
        out << " ;\n        lv2:portProperty lv2:toggled";
    } else if (!spec.list.empty()) {
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        // List entries are numbered upward from the minimum: three entries with minimum 0 get the
        // values 0.0, 1.0 and 2.0. The maximum therefore has to match the last entry.
        for (size_t i = 0; i < spec.list.size(); ++i)
            out << " ;\n        lv2:scalePoint [ rdfs:label " << quoted(spec.list[i]) << " ; rdf:value "
                << number(spec.minValue + static_cast<float>(i)) << " ]";
    }
    if (spec.logScale)
        out << " ;\n        lv2:portProperty pprops:logarithmic";
    if (const char* unit = unitFor(spec.unit))
        out << " ;\n        units:unit " << unit;
    out << "\n    ] ,\n";
}

std::string pluginTurtle(const corvane::desktop::Effect& effect)
{
    const auto controls = lv2::controlParams(effect);
    // The same layout arithmetic as in the header places the fixed ports behind the controls: with
    // 20 controls, enabled is port 24, latency 25 and transport 26.
    const lv2::PortLayout layout{static_cast<uint32_t>(controls.size())};
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << lv2::kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n"
        << "    doap:name \"Corvane Dezuv: Compressor\" ;\n"
        << "    doap:maintainer [ foaf:name \"Halvex LTD\" ; foaf:homepage <https://halvex.example> ] ;\n"
        << "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << lv2::kUiUri << "> ;\n"
        << "    lv2:port\n";
    audioPort(out, lv2::kInLeft, true, "in_l", "Input Left");
    audioPort(out, lv2::kInRight, true, "in_r", "Input Right");
    audioPort(out, lv2::kOutLeft, false, "out_l", "Output Left");
    audioPort(out, lv2::kOutRight, false, "out_r", "Output Right");
    // Index i here is also the position in controlParams(), which the editor uses to turn a
    // parameter into a port number.
    for (uint32_t i = 0; i < layout.controls; ++i)
        controlPort(out, lv2::kFirstControl + i, *controls[i]);
    // The lv2:enabled designation lets a host tie its own bypass switch to this port, where 1
    // means processing and 0 means bypassed.
    out << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << layout.enabled()
        << " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
        << "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled ;\n"
        << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1\n    ] ,\n";
    // An output port: the plug-in reports its delay in frames here, and the designation lets the
    // host compensate for it.
    out << "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " << layout.latency()
        << " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
        << "        units:unit units:frame ;\n        lv2:minimum 0 ;\n        lv2:maximum 192000\n    ] ,\n";
    // The host may leave this port unconnected, in which case HostTimeline::read() gets no
    // sequence to work on. As the last port it ends the list and the whole plug-in description
    // with a full stop.
    out << "    [\n        a lv2:InputPort , atom:AtomPort ;\n        lv2:index " << layout.transport()
        << " ;\n        lv2:symbol \"transport\" ;\n        lv2:name \"Transport\" ;\n"
        << "        atom:bufferType atom:Sequence ;\n        atom:supports time:Position ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n    ] .\n";
    return out.str();
}

std::string presetsTurtle(const corvane::desktop::Effect& effect)
{
    const auto controls = lv2::controlParams(effect);
    std::ostringstream out;
    out << kPrefixes;
    for (size_t p = 0; p < effect.presets().size(); ++p) {
        const std::string& name = effect.presets()[p].name;
        out << "<" << presetUri(name) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << lv2::kPluginUri
            << "> ;\n    rdfs:label " << quoted(name);
        // Walking the controls on the outside writes the values in port order and drops those
        // whose id has no port, such as view options. A control the preset doesn't mention gets no
        // line.
        const corvane::desktop::ValueList values = effect.presetValues(static_cast<int>(p));
        for (const ParamSpec* spec : controls)
            for (const auto& [id, value] : values)
                if (id == spec->id)
                    out << " ;\n    lv2:port [ lv2:symbol \"" << lv2::portSymbol(spec->name)
                        << "\" ; pset:value " << number(value) << " ]";
        // The subject is closed only here because the number of port entries before it varies;
        // each of them starts with its own semicolon.
        out << " .\n\n";
    }
    return out.str();
}

// A host scans this small file first and follows rdfs:seeAlso for the details. Plug-in, editor and
// presets therefore each need an entry here, even though the ports and preset values are in the
// other files.
std::string manifestTurtle(const corvane::desktop::Effect& effect)
{
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << lv2::kPluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << lv2::kBinaryName
        << "> ;\n    rdfs:seeAlso <compressor.ttl> .\n\n";
    out << "<" << lv2::kUiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << lv2::kBinaryName
        << "> ;\n    lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
        << "    lv2:optionalFeature ui:resize , ui:touch , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "    lv2:extensionData ui:idleInterface , ui:resize .\n\n";
    // Type and target are repeated from the presets file so that a host can list the presets of
    // this plug-in before it reads any values.
    for (const auto& preset : effect.presets())
        out << "<" << presetUri(preset.name) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << lv2::kPluginUri
            << "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends as single line feeds, and truncation discards the contents of an
    // earlier run.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane_lv2_ttl OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto effect = corvane::desktop::createEffect();
    // Evaluation stops at the first file that fails, so earlier files may already be replaced
    // while later ones are untouched. The directory must exist, as nothing here creates it.
    const bool ok = writeFile(dir + "/manifest.ttl", manifestTurtle(*effect)) &&
                    writeFile(dir + "/compressor.ttl", pluginTurtle(*effect)) &&
                    writeFile(dir + "/presets.ttl", presetsTurtle(*effect));
    if (!ok) {
        std::fprintf(stderr, "corvane_lv2_ttl: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
