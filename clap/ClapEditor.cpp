/*
 * Connects a CLAP host's gui and timer calls to an X11 editor view embedded in the host's window.
 * The kGui callbacks reach the ClapEditor through editorOf, so create must come before size or
 * parent calls can succeed; set_parent then builds the view and its platform and registers the
 * host timer. A tick of that timer lets watcher_ read the X connection and then runs the due
 * entries of scheduled_. Edits go from the view through ClapViewHost into the plug-in, which
 * applies them and queues them for the host. Sizes are kept in points and converted to pixels with
 * the current ratio.
 */
#include "clap/ClapEditor.h"

#include "clap/ClapPlugin.h"
#include "view/PanelView.h"
#include "view/Platform.h"
#include "view/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::clapbinding {

namespace {

// Null before create and after destroy as well as for a null plug-in, which lets the callbacks
// below answer false instead of touching a missing editor.
ClapEditor* editorOf(const clap_plugin* p)
{
    ClapPlugin* plugin = ClapPlugin::from(p);
    return plugin ? plugin->editor() : nullptr;
}

}  // namespace

// The editor's way to the instance: values straight into the effect, each edit also a
// gesture and value record for the host's output events.
class ClapViewHost final : public desktop::ViewHost {
public:
    explicit ClapViewHost(ClapPlugin* plugin) : plugin_(plugin) {}
    // Becomes false after detach. The other overrides dereference plugin_, so a holder that may
    // outlive the editor has to ask this first.
    bool alive() const override { return plugin_ != nullptr; }
    desktop::Effect& effect() override { return plugin_->effect(); }
    float value(uint32_t id) override { return plugin_->effect().value(id); }
    // The 0.0 is filler: sendEdits reads a record's value for kValue records alone.
    void beginEdit(uint32_t id) override { plugin_->editorEdit({EditRecord::kBegin, id, 0.0}); }
    void performEdit(uint32_t id, float plain) override { plugin_->editorValue(id, plain); }
    void endEdit(uint32_t id) override { plugin_->editorEdit({EditRecord::kEnd, id, 0.0}); }
    void selectFactoryPreset(int index) override
    {
        desktop::Effect& fx = plugin_->effect();
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t.
        if (index < 0 || static_cast<size_t>(index) >= fx.presets().size())
            return;
        // A copy, so the name does not depend on the preset list while the values are being
        // applied. The current preset is set last, once its values are in place.
        const std::string name = fx.presets()[static_cast<size_t>(index)].name;
        presetEdits(fx.presetValues(index));
        fx.setCurrentPreset({index, name});
    }
    void applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info) override
    {
        presetEdits(values);
        plugin_->effect().setCurrentPreset(info);
    }
    void detach() { plugin_ = nullptr; }

private:
    // Wraps each value in its own begin and end, so the host sees a preset change as one complete
    // gesture per parameter.
    void presetEdits(const desktop::ValueList& values)
    {
        for (const auto& [id, plain] : values) {
            beginEdit(id);
            performEdit(id, plain);
            endEdit(id);
        }
    }
    ClapPlugin* plugin_;
};

// The view host is shared because the view receives it too. Until a window is attached, the size
// in pixels is worked out from the panel's default points and the screen's ratio.
ClapEditor::ClapEditor(ClapPlugin& plugin, const clap_host* host)
    : plugin_(plugin), host_(host), viewHost_(std::make_shared<ClapViewHost>(&plugin)),
      widthPoints_(ZRPanelDefaultSize.width), heightPoints_(ZRPanelDefaultSize.height),
      ratio_(view::screenPixelRatio())
{
    // Both extensions are optional and stay null if the host lacks them: without timers nothing is
    // scheduled, without gui the editor cannot ask for a new size.
    if (host_->get_extension) {
        timers_ = static_cast<const clap_host_timer_support*>(host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
        hostGui_ = static_cast<const clap_host_gui*>(host_->get_extension(host_, CLAP_EXT_GUI));
    }
}

// The view goes first, while the plug-in is still reachable through viewHost_. Detaching the view
// host afterwards leaves any remaining holder with alive() false rather than a dangling plug-in
// pointer.
ClapEditor::~ClapEditor()
{
    detachPanelView();
    viewHost_->detach();
}

// Does nothing harmful when no window was ever attached: each step tests or just clears its
// member. The host timer is dropped last, after the view has let go of the run loop.
void ClapEditor::detachPanelView()
{
    if (panelView_) {
        // The platform unregisters its watcher and clock through us before it goes.
        panelView_->detach();
        panelView_.reset();
    }
    platform_ = nullptr;
    scheduled_.clear();
    watcher_ = nullptr;
    if (tick_ != CLAP_INVALID_ID && timers_)
        timers_->unregister_timer(host_, tick_);
    tick_ = CLAP_INVALID_ID;
}

double ClapEditor::pixelRatio() const
{
    return platform_ ? platform_->pixelRatio() : ratio_;
}

bool ClapEditor::setParent(const clap_window* window)
{
    // X11 is the one accepted window type and zero is no window. An existing panelView_ also
    // refuses, so an editor is parented at most once.
    if (!window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 || !window->x11 ||
        panelView_)
        return false;
    try {
        auto view = std::make_unique<view::ZRCompressorVST3PanelView>(widthPoints_, heightPoints_, viewHost_);
        auto platform = view::createEmbeddedPlatform(*view, static_cast<std::uintptr_t>(window->x11));
        if (!platform)
            return false;
        // The raw pointer is taken before ownership moves into the view; it stays valid as long as
        // the view keeps the platform.
        platform_ = platform.get();
        view->attachPlatform(std::move(platform));
        // Runs when the pixel ratio changes. The new ratio is stored before the sizes are
        // converted, so the host is asked for pixels that match it.
        view->setRatioListener([this](double widthPoints, double heightPoints) {
            ratio_ = platform_->pixelRatio();
            widthPoints_ = widthPoints;
            heightPoints_ = heightPoints;
            if (hostGui_ && hostGui_->request_resize)
                hostGui_->request_resize(host_, view::editorPixels<uint32_t>(widthPoints, ratio_),
                                         view::editorPixels<uint32_t>(heightPoints, ratio_));
        });
        // Stored after the steps that can throw. On an exception the local view is destroyed with
        // its platform, which is why the handler clears platform_.
        panelView_ = std::move(view);
    } catch (...) {
        platform_ = nullptr;
        return false;
    }
    ratio_ = platform_->pixelRatio();
    clap_id tick = CLAP_INVALID_ID;
    // Without the host's timers the window opens in its background colour and stays still.
    if (timers_ && timers_->register_timer && timers_->register_timer(host_, kTickMs, &tick))
        tick_ = tick;
    // startTimer and watch refuse while tick_ is invalid, so the run loop is handed over after the
    // host timer's id is stored.
    platform_->setRunLoop(this);
    return true;
}

void ClapEditor::size(uint32_t& width, uint32_t& height) const
{
    width = view::editorPixels<uint32_t>(widthPoints_, pixelRatio());
    height = view::editorPixels<uint32_t>(heightPoints_, pixelRatio());
}

// Raises each side to the editor's minimum and sets no upper limit; a size that is already large
// enough comes back unchanged.
void ClapEditor::adjust(uint32_t& width, uint32_t& height) const
{
    width = std::max(width, view::editorPixels<uint32_t>(view::kEditorMinWidth, pixelRatio()));
    height = std::max(height, view::editorPixels<uint32_t>(view::kEditorMinHeight, pixelRatio()));
}

// A size below the minimum is refused, not corrected; the host gets a usable one from adjust_size.
// At a ratio of 1.5, 1200 pixels are stored as 800 points. Works before a window exists too, and
// setParent then opens at that size.
bool ClapEditor::setSize(uint32_t width, uint32_t height)
{
    uint32_t w = width, h = height;
    adjust(w, h);
    if (w != width || h != height)
        return false;
    widthPoints_ = width / pixelRatio();
    heightPoints_ = height / pixelRatio();
    if (panelView_)
        panelView_->setFrameSize(widthPoints_, heightPoints_);
    return true;
}

// [SECTION] run loop

bool ClapEditor::watch(int, Watcher* watcher)
{
    watcher_ = watcher;
    // False tells the caller that no tick will come to call the watcher. The descriptor is not
    // needed, because onTimer polls instead of waiting on it.
    return watcher && tick_ != CLAP_INVALID_ID;
}

void ClapEditor::unwatch(Watcher* watcher)
{
    // Compared first, so removing an older watcher cannot drop one registered since.
    if (watcher_ == watcher)
        watcher_ = nullptr;
}

bool ClapEditor::startTimer(Timer* timer, unsigned intervalMs)
{
    if (!timer || tick_ == CLAP_INVALID_ID)
        return false;
    // Keeps at most one entry per timer; starting a running timer replaces its interval and counts
    // afresh from now.
    stopTimer(timer);
    scheduled_.push_back({timer, std::chrono::milliseconds(intervalMs), std::chrono::steady_clock::now()});
    return true;
}

void ClapEditor::stopTimer(Timer* timer)
{
    scheduled_.erase(std::remove_if(scheduled_.begin(), scheduled_.end(),
                                    [timer](const Scheduled& s) { return s.timer == timer; }),
                     scheduled_.end());
}

void ClapEditor::onTimer(clap_id id)
{
    // The second test matters when no timer is registered: an invalid id from the host would
    // otherwise equal tick_.
    if (id != tick_ || tick_ == CLAP_INVALID_ID)
        return;
    if (watcher_)
        watcher_->onReadable();  // reads what is queued on the X connection, never waits
    // Half a tick early counts as due, so an interval of n ticks fires every n ticks. A timer
    // may start or stop timers, itself included: each due one runs only while still scheduled.
    const auto now = std::chrono::steady_clock::now();
    // With 8 ms ticks the slack is 4 ms, so a 16 ms timer is due from 12 ms on: a tick at 15.9 ms
    // fires it, one at 8 ms does not.
    const auto slack = std::chrono::milliseconds(kTickMs / 2);
    std::vector<Timer*> due;
    for (Scheduled& s : scheduled_)
        if (now - s.last + slack >= s.interval) {
            // Set to now, not advanced by the interval, so a late tick causes one call and no
            // burst to catch up. The callbacks wait until this loop ends, because they may change
            // scheduled_ and invalidate its iterators.
            s.last = now;
            due.push_back(s.timer);
        }
    for (Timer* timer : due) {
        const bool scheduled = std::any_of(scheduled_.begin(), scheduled_.end(),
                                           [timer](const Scheduled& s) { return s.timer == timer; });
        if (scheduled)
            timer->onTimer();
    }
}

// [SECTION] extensions

const clap_plugin_gui ClapEditor::kGui = {
    // is_api_supported
    [](const clap_plugin*, const char* api, bool floating) {
        return api && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
    },
    // get_preferred_api
    [](const clap_plugin*, const char** api, bool* floating) {
        if (api)
            *api = CLAP_WINDOW_API_X11;
        if (floating)
            *floating = false;
        // Succeeds when both results could be written.
        return api && floating;
    },
    // create
    [](const clap_plugin* p, const char* api, bool floating) {
        ClapPlugin* plugin = ClapPlugin::from(p);
        if (!plugin || !api || floating || std::strcmp(api, CLAP_WINDOW_API_X11) != 0)
            return false;
        return plugin->createEditor();
    },
    // destroy
    [](const clap_plugin* p) {
        if (ClapPlugin* plugin = ClapPlugin::from(p))
            plugin->destroyEditor();
    },
    // set_scale: the editor takes the screen's scale itself
    [](const clap_plugin*, double) { return false; },
    // get_size
    [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        ClapEditor* editor = editorOf(p);
        if (!editor || !width || !height)
            return false;
        editor->size(*width, *height);
        return true;
    },
    // can_resize
    [](const clap_plugin* p) { return editorOf(p) != nullptr; },
    // get_resize_hints
    [](const clap_plugin* p, clap_gui_resize_hints* hints) {
        // Both axes resize freely; the 1 to 1 ratio has no effect while the preserve-aspect flag
        // is false.
        if (!editorOf(p) || !hints)
            return false;
        *hints = clap_gui_resize_hints{true, true, false, 1, 1};
        return true;
    },
    // adjust_size
    [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        ClapEditor* editor = editorOf(p);
        if (!editor || !width || !height)
            return false;
        editor->adjust(*width, *height);
        return true;
    },
    // set_size
    [](const clap_plugin* p, uint32_t width, uint32_t height) {
        ClapEditor* editor = editorOf(p);
        return editor && editor->setSize(width, height);
    },
    // set_parent
    [](const clap_plugin* p, const clap_window* window) {
        ClapEditor* editor = editorOf(p);
        return editor && editor->setParent(window);
    },
    // set_transient: floating windows only
    [](const clap_plugin*, const clap_window*) { return false; },
    // suggest_title
    [](const clap_plugin*, const char*) {},
    // show, hide: the host maps and unmaps its parent; the frame clock follows the window's
    // visibility by itself
    [](const clap_plugin* p) { return editorOf(p) != nullptr; },
    [](const clap_plugin* p) { return editorOf(p) != nullptr; },
};

const clap_plugin_timer_support ClapEditor::kTimerSupport = {
    [](const clap_plugin* p, clap_id id) {
        // A tick that arrives with no editor open is ignored.
        if (ClapEditor* editor = editorOf(p))
            editor->onTimer(id);
    },
};

}  // namespace corvane::clapbinding
