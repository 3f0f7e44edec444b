// The editor through the built bundle as an LV2 host embeds it, under Xvfb: a host of our own
// gives it an X11 parent, ui:resize, ui:touch, instance-access and a write function that
// records, and calls idle at 60 Hz. The panel is drawn into a child of the parent at the
// default size; a knob drag is one touch gesture around port writes; a port_event moves the
// value a drag then starts from; without instance-access the editor still opens and draws.
#include "tests/view/CompressorLayout.h"  // first: it keeps Xlib's macros away from gtest

#include "LilvSupport.h"

#include "effect/ParamTable.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace corvane::lv2test {
namespace {

using compressor::kThresholdId;
using viewtest::Box;

struct Call {
    enum Kind { touchOn, write, touchOff } kind;
    uint32_t port;
    float value;
};

// The host: records what the editor asks of it.
struct Host {
    std::vector<Call> calls;
    std::vector<std::pair<int, int>> resizes;

    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof(float))
            static_cast<Host*>(c)->calls.push_back({Call::write, port, *static_cast<const float*>(buffer)});
    }
    static void touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
    {
        static_cast<Host*>(h)->calls.push_back({grabbed ? Call::touchOn : Call::touchOff, port, 0.0f});
    }
    static int resize(LV2UI_Feature_Handle h, int width, int height)
    {
        static_cast<Host*>(h)->resizes.emplace_back(width, height);
        return 0;
    }
};

const LV2UI_Descriptor* uiDescriptor()
{
    World& w = world();
    LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_EQ(lilv_uis_size(uis), 1u);
    LilvNode* x11 = w.uri(LV2_UI__X11UI);
    EXPECT_TRUE(ui && lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    char* path = ui ? lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr) : nullptr;
    lilv_uis_free(uis);
    if (!path)
        return nullptr;
    void* module = dlopen(path, RTLD_NOW);
    lilv_free(path);
    auto entry = module ? reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2ui_descriptor"))
                        : nullptr;
    return entry ? entry(0) : nullptr;
}

// One editor open in a parent window, with the DSP instance beside it.
struct OpenUi {
    explicit OpenUi(bool instanceAccess)
    {
        parent = vst3host::X11Window::open(554, 323);
        descriptor = uiDescriptor();
        if (!parent || !descriptor)
            return;
        parentFeature = {LV2_UI__parent, parent->parent()};
        resize = {&host, Host::resize};
        resizeFeature = {LV2_UI__resize, &resize};
        touch = {&host, Host::touch};
        touchFeature = {LV2_UI__touch, &touch};
        instanceFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(dsp.get())};
        features = {&parentFeature, &resizeFeature, &touchFeature, world().urids.features()[0]};
        if (instanceAccess)
            features.push_back(&instanceFeature);
        features.push_back(nullptr);
        const std::string bundle = std::string(CORVANE_LV2_BUNDLE) + "/";
        handle = descriptor->instantiate(descriptor, lv2::kPluginUri, bundle.c_str(), Host::write, &host, &widget,
                                         features.data());
        if (handle)
            idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    }
    ~OpenUi()
    {
        if (handle)
            descriptor->cleanup(handle);
    }
    bool ok() const { return handle && idleInterface && widget; }
    Window child() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(widget)); }

    // Idle calls at 60 Hz until done() or the timeout; the DSP runs a block at each.
    bool until(const std::function<bool()>& done, int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            dsp.run(512);
            EXPECT_EQ(idleInterface->idle(handle), 0);
            if (done())
                return true;
            usleep(16000);
        }
        return done();
    }
    // The panel's dock well is drawn over the background.
    bool drawn(const Box& dock) const
    {
        const int y = static_cast<int>(dock.cy());
        const int64_t well = parent->pixel(child(), static_cast<int>(dock.x) + 4, y);
        const int64_t beside = parent->pixel(child(), static_cast<int>(dock.x) - 4, y);
        return well >= 0 && beside >= 0 && well != beside;
    }

    Host host;
    Instance dsp;
    std::unique_ptr<vst3host::X11Window> parent;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    LV2_Feature parentFeature{}, resizeFeature{}, touchFeature{}, instanceFeature{};
    std::vector<const LV2_Feature*> features;
};

class Lv2Ui : public viewtest::DisplayTest {};

TEST_F(Lv2Ui, OpensInTheParentAtTheDefaultSizeAndAKnobDragIsOneTouchGesture)
{
    OpenUi ui(true);
    ASSERT_TRUE(ui.ok());
    const viewtest::CompressorLayout layout = viewtest::compressorLayout(554, 323);
    const std::vector<Window> children = ui.parent->children();
    EXPECT_NE(std::find(children.begin(), children.end(), ui.child()), children.end());
    ASSERT_EQ(ui.host.resizes.size(), 1u);
    EXPECT_EQ(ui.host.resizes[0], std::make_pair(554, 323));
    int width = 0, height = 0;
    bool viewable = false;
    ASSERT_TRUE(ui.parent->geometry(ui.child(), width, height, viewable));
    EXPECT_EQ(width, 554);
    EXPECT_EQ(height, 323);
    EXPECT_TRUE(ui.until([&] { return ui.drawn(layout.dock); }));

    // The host moved Threshold to -20 dB: a drag downwards starts there.
    const uint32_t port = portOf(kThresholdId);
    const float moved = -20.0f;
    ui.descriptor->port_event(ui.handle, port, sizeof moved, 0, &moved);
    ui.until([] { return false; }, 100);
    const Box knob = layout.cards.at("comp.THRESHOLD");
    const int x = static_cast<int>(knob.cx()), y = static_cast<int>(knob.cy());
    ui.parent->moveTo(ui.child(), x, y);
    ui.parent->press();
    for (int step = 1; step <= 4; ++step) {
        ui.parent->moveTo(ui.child(), x, y + 8 + 12 * step);
        ui.until([&] { return ui.host.calls.size() >= static_cast<size_t>(step + 1); }, 500);
    }
    ui.parent->release();
    EXPECT_TRUE(ui.until([&] { return !ui.host.calls.empty() && ui.host.calls.back().kind == Call::touchOff; }));

    const std::vector<Call>& calls = ui.host.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Call::touchOn);
    EXPECT_EQ(calls.back().kind, Call::touchOff);
    float last = moved;
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].port, port);
        if (i > 0 && i + 1 < calls.size()) {
            EXPECT_EQ(calls[i].kind, Call::write);
            EXPECT_LE(calls[i].value, last);
            last = calls[i].value;
        }
    }
    EXPECT_LT(last, moved);
    EXPECT_GT(last, -60.0f);
}

TEST_F(Lv2Ui, WithoutInstanceAccessTheEditorStillOpensAndDraws)
{
    OpenUi ui(false);
    ASSERT_TRUE(ui.ok());
    const viewtest::CompressorLayout layout = viewtest::compressorLayout(554, 323);
    EXPECT_TRUE(ui.until([&] { return ui.drawn(layout.dock); }));
    // The host resizes the parent: the editor's window follows.
    const auto* resize = static_cast<const LV2UI_Resize*>(ui.descriptor->extension_data(LV2_UI__resize));
    ASSERT_TRUE(resize);
    ui.parent->resize(700, 400);
    EXPECT_EQ(resize->ui_resize(ui.handle, 700, 400), 0);
    int width = 0, height = 0;
    bool viewable = false;
    EXPECT_TRUE(ui.until([&] { return ui.parent->geometry(ui.child(), width, height, viewable) && width == 700; }));
    EXPECT_EQ(height, 400);
}

TEST(Lv2UiRefusals, NoParentOrAnotherPluginIsRefused)
{
    const LV2UI_Descriptor* descriptor = uiDescriptor();
    ASSERT_TRUE(descriptor);
    Host host;
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_FALSE(descriptor->instantiate(descriptor, lv2::kPluginUri, "", Host::write, &host, &widget, none));
    const LV2_Feature parent = {LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{1})};
    const LV2_Feature* withParent[] = {&parent, nullptr};
    EXPECT_FALSE(descriptor->instantiate(descriptor, "urn:another", "", Host::write, &host, &widget, withParent));
}

}  // namespace
}  // namespace corvane::lv2test
