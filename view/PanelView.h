// The editor view: the component's values, the frame clock's decisions, pointer input, the
// bridge that turns panel edits into host gestures, and the menus. It is platform-neutral:
// a PanelPlatform (view/linux/ for X11 + GLX) owns the window, the GL context and the timer,
// and calls in here with events in view points. Without a platform the logic still runs,
// which is how the tests drive it.
//
// Units: view points; the panel draws in panel units of 0.77 points; pixels = points x ratio.
// Threads: everything here runs on the host's UI thread.
//
// [SECTION] platform
// [SECTION] view
#pragma once

#include "effect/Effect.h"
#include "panels/PanelContract.h"
#include "view/Dialog.h"
#include "view/Menu.h"
#include "view/ViewHost.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::desktop::state {
struct UserPresetFile;  // state/UserPresets.h, kept out of here: Xlib's macros break it
}

namespace corvane::view {

inline constexpr float kPointsPerUnit = 0.77f;
// Anchor hit areas never fall below 44 panel units in either dimension.
inline constexpr float kMinHitPoints = 33.88f;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return !(w > 0 && h > 0); }
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Anchor {
    std::string name;
    Rect rect;  // points
    int selected = -1;
    std::vector<std::string> items;
};

// A panel anchor's rectangle (panel units) as the hit area in points.
Rect anchorHitRect(float x, float y, float w, float h);

// [SECTION] platform
class PanelPlatform {
public:
    virtual ~PanelPlatform() = default;
    // Device pixels per view point.
    virtual double pixelRatio() const = 0;
    // Mapped with its ancestors, not fully obscured, of positive size.
    virtual bool visible() const = 0;
    // (Re)starts the frame clock at this rate, or stops it.
    virtual void startClock(double rateHz) = 0;
    virtual void stopClock() = 0;
    // The view's size in points changed: resize the window in whole pixels.
    virtual void setSize(double widthPoints, double heightPoints) = 0;
    // Makes the view's GL context current (the host's is saved) and answers the NanoVG
    // context with the drawable's size in pixels, or null (then endFrame is not called).
    virtual NVGcontext* beginFrame(int& pixelWidth, int& pixelHeight) = 0;
    // Shows the frame and puts the host's GL context back.
    virtual void endFrame() = 0;
    // The contract's markScroll for the frames beginFrame gives: what their drawing offers
    // the panel for a scrolling run; null for none.
    using MarkScrollFn = void (*)(NVGcontext* vg, const ZRScrollRegion* region);
    virtual MarkScrollFn markScroll() const { return nullptr; }
    // A pop-up at a point in view points; the entry at positioningItem (or, with -1, the
    // menu's top) is placed there.
    virtual void popUp(Menu menu, float x, float y, int positioningItem) = 0;
    // A dialog window centred over the view, modal to it. done runs once with the result,
    // unless the dialog is closed first (closeDialog, or the platform going away), which
    // chooses nothing. False when no dialog can be shown.
    virtual bool showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done)
    {
        (void)spec;
        (void)done;
        return false;
    }
    virtual void closeDialog() {}
};

// [SECTION] view
class ZRCompressorVST3PanelView {
public:
    using Clock = std::function<double()>;  // monotonic seconds

    ZRCompressorVST3PanelView(double widthPoints, double heightPoints,
                              std::shared_ptr<desktop::ViewHost> host, Clock clock = {});
    ~ZRCompressorVST3PanelView();
    ZRCompressorVST3PanelView(const ZRCompressorVST3PanelView&) = delete;
    ZRCompressorVST3PanelView& operator=(const ZRCompressorVST3PanelView&) = delete;

    // Moves the view into its window; the platform calls back into this view until detach.
    void attachPlatform(std::unique_ptr<PanelPlatform> platform);
    PanelPlatform* platform() const { return platform_.get(); }
    // Disconnects from the component: clock stopped, window and context gone, panel released.
    void detach();

    bool hostAlive() const;
    void setNeedsFrame();

    // --- window upkeep (from the plug view and the platform)
    void setFrameSize(double widthPoints, double heightPoints);
    // The pixel ratio changed; the window keeps its pixels, so the view's size in points
    // follows. A container that measures in pixels (a VST 3 host on Linux) is then told the
    // size in points the view had, to ask its host for that size again.
    void pixelRatioChanged();
    void setRatioListener(std::function<void(double widthPoints, double heightPoints)> listener)
    {
        ratioListener_ = std::move(listener);
    }
    double width() const { return width_; }
    double height() const { return height_; }
    void updateDrawableSize();  // the pixel ratio or the window's pixel size changed
    void updateClock();         // visibility may have changed

    // --- the frame clock
    void clockTick();
    double frameRate() const { return frameRate_; }
    bool idleSlowed() const { return idleSlowed_; }
    // Idle, the clock slows to 30 Hz; while a host processes (silence too) only to 60 Hz, so
    // that the first sound is drawn within 1/60 s.
    double effectiveRate() const
    {
        return idleSlowed_ ? std::min(frameRate_, audioFlowing_ ? 60.0 : 30.0) : frameRate_;
    }
    bool running() const { return running_; }
    int framesDrawn() const { return framesDrawn_; }

    // --- pointer input, in view points; none reaches the panel while a dialog is open
    void mouseDown(float x, float y);
    void mouseDragged(float x, float y) { mouseMoved(x, y); }
    void mouseMoved(float x, float y);
    void mouseUp(float x, float y);
    // Wheel notches at a point: up and right positive, fractions allowed.
    void wheel(float x, float y, float up, float right);
    // Shift or Ctrl held: drags and wheel steps go at one fifth of their speed.
    void setFine(bool fine) { input_.fine = fine ? 1 : 0; }
    // The effect's context menu, else the menu of the knob card under the point; false when
    // neither is there.
    bool rightMouseDown(float x, float y);
    // The knob card's menu: "Enter Value…" and "Reset to Default" for its parameter.
    Menu parameterMenu(uint32_t id);
    // The typed-value dialog, its text the current value, all selected; after a text that
    // named no value, that text and a line saying so.
    void askForValue(uint32_t id, const std::string& refused = {});
    // Writes what the text names, clamped to the range, as one edit; false (and nothing
    // written) when it names no value.
    bool applyTypedValue(uint32_t id, const std::string& text);
    const ZRPanelInput& input() const { return input_; }

    // --- values and the bridge
    bool readValues();
    float panelValue(uint32_t id);
    void panelSetValue(uint32_t id, float value, int32_t phase);
    size_t copyTap(int32_t channel, float* left, float* right, size_t max);
    float cachedValue(uint32_t id) const { return id < values_.size() ? values_[id] : 0.0f; }
    const std::set<uint32_t>& openGestures() const { return gestures_; }

    // --- edits and menus
    void writeParam(uint32_t id, float value);
    void applyEffectEdits();
    MenuEntry menuItemFor(const desktop::ParamSpec& spec);
    MenuEntry viewItemFor(const desktop::ParamSpec& spec);
    Menu presetMenu();
    void showPresetMenu();
    void showMenuFor(const Anchor& anchor);
    // The anchor under a point and the preset field, in view points, as the panel's last
    // frame left them: read when a press needs them rather than copied every frame.
    std::optional<Anchor> anchorAt(float x, float y) const;
    Rect presetRect() const;

    // --- user presets (files shared by every host) and their dialogs
    std::string userPresetFolder() const;
    std::vector<desktop::state::UserPresetFile> userPresetFiles() const;
    // Loads the file as host edits and makes it the current preset; a file that does not
    // read as a preset changes nothing.
    void applyUserPresetAt(const std::string& file, int32_t number);
    // Writes the current settings as the preset name (as typed) and makes it current; a
    // failure shows the alert and changes nothing.
    void saveUserPreset(const std::string& name);
    void askToSave();
    // Saves under name, first asking "Replace «name»?" when a file of that name exists.
    void saveOrAskToReplace(const std::string& name);
    void askToDelete(const desktop::state::UserPresetFile& file);
    bool dialogOpen() const { return dialogOpen_; }
    // Closes an open dialog without acting on it.
    void cancelDialog();

    void renderFrame();

private:
    // A button edge that waits for the frame after the one that shows the edge before it.
    struct PendingButton {
        bool press;
        float x, y;  // panel units
        int32_t doubleClick;
        double time;
    };

    void updatePointer(float x, float y);
    bool edgeWaiting() const { return input_.pressed || input_.released || !pendingButtons_.empty(); }
    void button(const PendingButton& b);
    void applyButton(const PendingButton& b);
    void nextPendingInput();
    void startClock();
    void stopClock();
    void setFrameRate(double rate);
    void setIdleSlowed(bool slowed);
    void setAudioFlowing(bool flowing);
    // Restarts the clock when effectiveRate() is no longer `before`.
    void followRate(double before);
    // What the host offers the panel for a frame drawn (or asked about) at a pixel ratio.
    ZRPanelCallbacks frameCallbacks(float ratio);
    // The host's own items for parameter id after ours; the menu comes back empty when the
    // host has shown both itself (or the view went away meanwhile).
    void addHostItems(Menu& menu, uint32_t id, float x, float y);
    std::function<void()> runMenuItem(std::function<void()> action);
    std::function<void()> writer(uint32_t id, float value);
    // The list's entries as entry's submenu, the current one checked and named as its
    // subtitle; entry i writes firstValue + i.
    void addChoices(MenuEntry& entry, const desktop::ParamSpec& spec, float current, float firstValue);
    void drawFrame(NVGcontext* vg, int pixelWidth);
    double now() const { return clock_(); }
    void showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done);
    void showAlert(const char* message, const std::string& error);

    std::shared_ptr<desktop::ViewHost> host_;
    std::unique_ptr<PanelPlatform> platform_;
    Clock clock_;
    void* panel_ = nullptr;
    // The effect that made panel_; it releases it at detach whether or not the host is alive.
    desktop::Effect* panelOwner_ = nullptr;
    // Menu actions and deferred work hold this weakly and do nothing once the view is gone.
    std::shared_ptr<ZRCompressorVST3PanelView*> self_;

    double width_ = 0, height_ = 0;  // points
    int pixelWidth_ = 0, pixelHeight_ = 0;
    double frameRate_ = 120.0;
    int idleTicks_ = 0;
    bool idleSlowed_ = false;
    bool audioFlowing_ = false;  // meters brought data within the last 0.5 s
    bool running_ = false;
    bool needsFrame_ = true;
    int warmup_ = 60;
    bool wantsFrames_ = true;
    double lastAudio_ = 0.0;  // meters last brought data that showed
    double lastBlock_ = 0.0;  // meters last brought data
    int framesDrawn_ = 0;

    std::vector<float> values_;
    std::array<float, ZRViewOptionSlots> viewOptions_{};
    std::string presetName_;
    ZRPanelMeter meter_{};
    ZRPanelInput input_{};
    double lastPressTime_ = 0.0;
    double pressTime_ = 0.0;
    float pressPointX_ = 0, pressPointY_ = 0;  // panel units
    bool longPressSent_ = false;
    float lastPressX_ = 0, lastPressY_ = 0;    // points
    // A click that comes and goes between two frames would reach the panel as one record
    // with pressed and released both set, and the dock follows a press only from the frame
    // after it: button edges reach the panel one frame at a time, in order, and moves wait
    // behind them.
    std::deque<PendingButton> pendingButtons_;
    bool pendingMove_ = false;
    float pendingMoveX_ = 0, pendingMoveY_ = 0;  // panel units
    std::function<void(double, double)> ratioListener_;
    std::set<uint32_t> gestures_;
    bool dialogOpen_ = false;
};

}  // namespace corvane::view
