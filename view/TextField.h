// The editing model of a one-line text field: UTF-8 text, a caret and a selection, both kept
// on code-point boundaries. No drawing and no platform here; the dialog window feeds it keys,
// typed text and pasted text. [UI thread]
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::view {

class TextField {
public:
    enum class Motion { left, right, home, end };

    const std::string& text() const { return text_; }
    // Byte offsets into text(); the selection runs between them, either way round.
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    size_t selectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    size_t selectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }

    // Replaces the selection with typed or pasted text. Malformed UTF-8 and control
    // characters are dropped; line breaks and tabs become spaces, since the field has one line.
    void insert(std::string_view utf8);
    // With extend the anchor stays, so the selection grows; without it a selection collapses
    // to its start (left, home) or end (right, end) before the caret moves.
    void move(Motion motion, bool extend = false);
    // Removes the selection, or else the character before (backspace) or after the caret.
    void backspace();
    void deleteForward();
    void selectAll();
    // A click: the caret to the code-point boundary at or before byte offset.
    void setCaret(size_t offset, bool extend = false);

private:
    void eraseSelection();
    size_t previousBoundary(size_t offset) const;
    size_t nextBoundary(size_t offset) const;

    std::string text_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
};

}  // namespace corvane::view
