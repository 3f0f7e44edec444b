// Stateless drawing functions shared by the dock and the level meters: a push button, a
// drop-down field and a level-meter column with its building blocks. They draw in the
// caller's current user units, keep nothing between calls and decide nothing: hit testing
// and state belong to the caller.
#pragma once

#include "panels/Theme.h"

#include <nanovg.h>

#include <stdint.h>

typedef int QVKUIState;
enum : QVKUIState {
    QVK_UI_IDLE = 0,      // outline only
    QVK_UI_HOVER = 1,     // translucent white fill
    QVK_UI_PRESSED = 2,   // stronger translucent fill
    QVK_UI_DISABLED = 3,  // outline and text dimmed
};

// Scale and colours of one meter bar.
typedef struct QVKMeterStyle {
    float maxDb;   // top of the bar
    float minDb;   // bottom of the bar
    float zone1Db; // upper edge of zone 0
    float zone2Db; // upper edge of zone 1
    float zone3Db; // upper edge of zone 2; zone 3 runs to maxDb
    float refDb;   // its tick and guide line are brighter
    NVGcolor background;
    NVGcolor frame;
    NVGcolor tick;
    NVGcolor refTick;
    NVGcolor holdColor;  // peak hold below 0 dB
    NVGcolor over;       // lit clip lamp; lines at or above 0 dB
    NVGcolor clipOff;
    NVGcolor zone0;
    NVGcolor zone1;
    NVGcolor zone2;
    NVGcolor zone3;
    NVGcolor edge;  // left edge of every zone fill; current peak below 0 dB
} QVKMeterStyle;

// Levels at or below the style's minDb are not drawn.
typedef struct QVKMeterChannel {
    float peakDb;
    float rmsDb;
    float holdDb;
    float holdAge;  // seconds; not drawn
    int32_t clip;
} QVKMeterChannel;

void qvk_ui_button(NVGcontext* vg, const QVKUITheme& theme, float x, float y, float w, float h,
                   float radius, const char* label, QVKUIState state, int selected, int checked,
                   int enabled);

// Answers the width it used: the label's advance plus padding and arrow, at most maxWidth.
float qvk_ui_dropdown(NVGcontext* vg, const QVKUITheme& theme, float x, float y, float maxWidth,
                      float h, const char* label, QVKUIState state);
// The width qvk_ui_dropdown would use, without drawing.
float qvk_ui_dropdown_width(NVGcontext* vg, const QVKUITheme& theme, float maxWidth, float h,
                            const char* label);

// A row of count bars, 1 unit apart; with four bars the last one is the cool (mid/side) one.
void qvk_ui_meter_column(NVGcontext* vg, float x, float y, float w, float h,
                         const QVKMeterChannel* channels, int count, float maxDb, float minDb,
                         float lineWidth);
// The style of qvk_ui_meter_column's bars: the warm one, or the cool (mid/side) one.
QVKMeterStyle qvk_ui_meter_column_style(float maxDb, float minDb, int cool);

void qvk_meter_fill_zones(NVGcontext* vg, const QVKMeterStyle* style, float x, float y, float w,
                          float h, float levelDb, float alpha);

// tickLength < 0 draws to the left of x.
void qvk_meter_draw_ticks(NVGcontext* vg, const QVKMeterStyle* style, float x, float y, float h,
                          float tickLength, float lineWidth);

// The scale levels; `qvk_meter_ticks::ticks` names the table beside the function below.
struct qvk_meter_ticks {
    static constexpr int count = 9;
    static constexpr float ticks[count] = {0, -3, -6, -12, -18, -24, -36, -48, -60};
};

// The table levels within [minDb, maxDb] and their y positions, at most max of them;
// levels or positions may be null.
int qvk_meter_ticks(const QVKMeterStyle* style, float y, float h, float lineWidth, float* levels,
                    float* positions, int max);
