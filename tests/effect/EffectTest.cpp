#include "effect/Effect.h"
#include <gtest/gtest.h>
