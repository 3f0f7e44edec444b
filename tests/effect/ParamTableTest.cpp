#include "effect/ParamTable.h"
#include <gtest/gtest.h>
TEST(ParamTable, Count) { EXPECT_EQ(ZRCompressorParamCountGet(), 23); }
