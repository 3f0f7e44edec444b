// The fast dB conversions against the C library over the ranges the kernel uses.
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::dsp {
namespace {

TEST(FastMath, GainToDbWithinAThousandthOfADb)
{
    float worst = 0;
    for (float x = 1e-9f; x < 1e6f; x *= 1.0007f) {
        worst = std::max(worst, std::fabs(gainToDb(x) - 20.0f * std::log10(x)));
    }
    EXPECT_LT(worst, 1e-4f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(gainToDb(inf), inf);
    EXPECT_EQ(gainToDb(1.0f), 0.0f);
}

TEST(FastMath, DbToGainWithinAThousandthOfADb)
{
    float worst = 0;
    for (float d = -400.0f; d <= 60.0f; d += 0.0137f) {
        const float ref = std::pow(10.0f, d / 20.0f);
        worst = std::max(worst, std::fabs(dbToGain(d) / ref - 1.0f));
    }
    EXPECT_LT(worst, 1.2e-5f);  // 0.0001 dB
    EXPECT_EQ(dbToGain(0.0f), 1.0f);
    EXPECT_GT(dbToGain(-3000.0f), 0.0f);
}

}  // namespace
}  // namespace corvane::dsp
