// What a binding should have stored in a beat slot for one host timeline, and the check of
// it; the tempo, bar and bar rate count only for a valid snapshot.
#pragma once

#include "effect/BeatTransport.h"

#include <gtest/gtest.h>

namespace corvane::testsupport {

struct ExpectedTransport {
    int valid, playing, numerator, denominator;
    double tempo, bar, barsPerSecond;  // tempo in quarter notes per minute
};

inline void expectTransport(const QVKBeatSlot& slot, const ExpectedTransport& e)
{
    ASSERT_GT(slot.sequence, 0u);
    EXPECT_EQ(slot.sequence % 2, 0u);
    const QVKBeatTransport& t = slot.transport;
    EXPECT_EQ(t.valid, e.valid);
    EXPECT_EQ(t.playing, e.playing);
    EXPECT_EQ(t.numerator, e.numerator);
    EXPECT_EQ(t.denominator, e.denominator);
    if (e.valid) {
        EXPECT_DOUBLE_EQ(t.tempo, e.tempo);
        EXPECT_NEAR(t.bar, e.bar, 1e-9);
        EXPECT_DOUBLE_EQ(t.barsPerSecond, e.barsPerSecond);
    }
}

}  // namespace corvane::testsupport
