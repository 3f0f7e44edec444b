/*
 * Edits one line of UTF-8 text held with two byte offsets, the caret and the anchor, whose span is
 * the selection. Incoming text is filtered sequence by sequence before it replaces the selection,
 * so the stored string stays well formed. Caret movement and deletion rely on that, finding
 * character boundaries just by skipping continuation bytes. Both deletions first select one
 * neighbouring character when nothing is selected, then share one erase step.
 */
#include "view/TextField.h"

#include <algorithm>

namespace corvane::view {

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[i] (no overlong forms, surrogates or
// values above U+10FFFF), or 0.
size_t sequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only lead overlong forms, so they end at 0 like a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 needs a second byte of at least A0 to avoid an overlong form; ED stops at 9F, so ED
        // A0 80 (U+D800) is rejected.
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first: it keeps the reads of the later bytes inside text.
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (!isContinuation(byte(i + k)))
            return 0;
    return n;
}

}  // namespace

void TextField::insert(std::string_view utf8)
{
    std::string clean;
    clean.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = sequenceLength(utf8, i);
        if (n == 0) {
            // Skips one byte only, so a valid character after a broken lead survives: E2 41 still
            // yields "A".
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n' || c == '\r' || c == '\t') {
            // A pasted "\r\n" is one break, one space.
            if (!(c == '\n' && i > 0 && utf8[i - 1] == '\r'))
                clean += ' ';
        } else if (!(n == 1 && (c < 0x20 || c == 0x7F)) &&
                   !(n == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)) {
            clean.append(utf8.substr(i, n));  // C1 controls (U+0080..U+009F) dropped above
        }
        i += n;
    }
    // Leaves the caret at the selection's start, which is where the cleaned text must go.
    eraseSelection();
    text_.insert(caret_, clean);
    caret_ += clean.size();
    anchor_ = caret_;
}

void TextField::move(Motion motion, bool extend)
{
    // The arrow only collapses the selection: with bytes 1 to 3 of "abcd" selected, right puts the
    // caret at 3, not 4.
    if (hasSelection() && !extend && (motion == Motion::left || motion == Motion::right)) {
        caret_ = motion == Motion::left ? selectionStart() : selectionEnd();
        anchor_ = caret_;
        return;
    }
    switch (motion) {
    case Motion::left: caret_ = previousBoundary(caret_); break;
    case Motion::right: caret_ = nextBoundary(caret_); break;
    case Motion::home: caret_ = 0; break;
    case Motion::end: caret_ = text_.size(); break;
    }
    if (!extend)
        anchor_ = caret_;
}

void TextField::backspace()
{
    // At offset 0 the anchor stays equal to the caret, so nothing is erased.
    if (!hasSelection())
        anchor_ = previousBoundary(caret_);
    eraseSelection();
}

void TextField::deleteForward()
{
    if (!hasSelection())
        anchor_ = nextBoundary(caret_);
    eraseSelection();
}

void TextField::selectAll()
{
    anchor_ = 0;
    caret_ = text_.size();
}

void TextField::setCaret(size_t offset, bool extend)
{
    offset = std::min(offset, text_.size());
    // Steps back out of a sequence: in E2 82 AC, offset 2 becomes 0.
    while (offset > 0 && offset < text_.size() && isContinuation(static_cast<unsigned char>(text_[offset])))
        --offset;
    caret_ = offset;
    if (!extend)
        anchor_ = caret_;
}

void TextField::eraseSelection()
{
    const size_t start = selectionStart();
    text_.erase(start, selectionEnd() - start);
    caret_ = anchor_ = start;
}

// The text only ever holds well-formed UTF-8, so a boundary is any byte that does not
// continue a sequence.
size_t TextField::previousBoundary(size_t offset) const
{
    if (offset == 0)
        return 0;
    --offset;
    while (offset > 0 && isContinuation(static_cast<unsigned char>(text_[offset])))
        --offset;
    return offset;
}

size_t TextField::nextBoundary(size_t offset) const
{
    if (offset >= text_.size())
        return text_.size();
    ++offset;
    while (offset < text_.size() && isContinuation(static_cast<unsigned char>(text_[offset])))
        ++offset;
    return offset;
}

}  // namespace corvane::view
