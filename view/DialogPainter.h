// Lays out and draws a Dialog with NanoVG in the panel's fonts and palette: the message in
// bold, the informative text below it, the text field (240 x 24 points) and the buttons in a
// row at the bottom right, the default one rightmost. All lengths are view points; the caller
// begins the NanoVG frame at the window's pixel ratio.
#pragma once

#include "view/Dialog.h"
#include "view/PanelView.h"

#include <cstddef>
#include <vector>

struct NVGcontext;

namespace corvane::view {

struct DialogLayout {
    float width = 0;
    float height = 0;
    Rect message;
    Rect informative;
    Rect field;                // empty without a field
    std::vector<Rect> buttons; // one per button, in the order the dialog lists them
};

// Measures outside any frame; a null context (or one without the fonts) estimates.
DialogLayout layoutDialog(NVGcontext* vg, const DialogSpec& spec);
// The button under a point of the dialog, or -1.
int dialogButtonAt(const DialogLayout& layout, float x, float y);
// The byte offset in the field's text nearest to x (dialog points), for a click.
size_t dialogFieldOffsetAt(NVGcontext* vg, const Dialog& dialog, const DialogLayout& layout, float x);
// Also scrolls the field so that the caret is in view.
void paintDialog(NVGcontext* vg, Dialog& dialog, const DialogLayout& layout);

}  // namespace corvane::view
