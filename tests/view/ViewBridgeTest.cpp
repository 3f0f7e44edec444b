// The editor view's value bridge: the panel's setValue phases as host gestures, a dead
// host, gestures a closing editor left open.
#include "tests/view/ViewLogicFixture.h"

namespace corvane::viewtest {
namespace {

// Feeds the view's panelSetValue with phases 0, 1 and 2 and compares the host's log with the
// begin, perform and end calls expected. The fixture's host records the calls, and take() returns
// and empties that log, so a check covers just what was sent since the last take. Further cases
// turn the host dead, detach with a gesture still open and use ids that the effect does not know.
struct GestureRow {
    const char* name;
    std::vector<std::pair<int, float>> steps;  // (phase, value) on Threshold
    const char* calls;
};

class ViewBridge : public ::testing::TestWithParam<GestureRow> {};

TEST_P(ViewBridge, PhasesBecomeHostGestures)
{
    Fixture f;
    for (const auto& [phase, value] : GetParam().steps)
        f.view.panelSetValue(EditorTestEffect::kKnobId, value, phase);
    EXPECT_EQ(f.host->take(), GetParam().calls);
    EXPECT_TRUE(f.view.openGestures().empty() || std::string(GetParam().name) == "begin left open");
}

// Phase 1 with no open gesture makes a whole gesture of its own, so {1, 50}, {1, -100} gives two,
// clamped to 0 and -60. Phase 2 sends its value before the end.
const GestureRow kGestureRows[] = {
    {"begin change end", {{0, -10}, {1, -12}, {2, -12}}, "b0 p0=-10 p0=-12 p0=-12 e0"},
    {"lone change", {{1, -5}}, "b0 p0=-5 e0"},
    {"end without begin", {{2, -7}}, "b0 p0=-7 e0"},
    {"second begin adds no begin", {{0, -1}, {0, -2}, {2, -2}}, "b0 p0=-1 p0=-2 p0=-2 e0"},
    {"clamped to the range", {{1, 50}, {1, -100}}, "b0 p0=0 e0 b0 p0=-60 e0"},
    {"NaN is the default", {{1, NAN}}, "b0 p0=0 e0"},
    {"begin left open", {{0, -3}}, "b0 p0=-3"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewBridge, ::testing::ValuesIn(kGestureRows),
                         testsupport::RowNamed{});

TEST(ViewBridge, DeadHostDropsEditsAndReadsTheCacheAndTheViewStillReleasesItsPanel)
{
    Fixture f;
    f.view.panelSetValue(EditorTestEffect::kKnobId, -20, 1);
    // Drops the log of the first edit, so the empty log below speaks for the dead host alone.
    f.host->take();
    f.host->isAlive = false;
    f.view.panelSetValue(EditorTestEffect::kKnobId, -30, 1);
    f.view.writeParam(EditorTestEffect::kKnobId, -30);
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FLOAT_EQ(f.view.panelValue(EditorTestEffect::kKnobId), -20);
    EXPECT_FALSE(f.view.readValues());
    EXPECT_FALSE(f.view.rightMouseDown(10, 10));
    f.view.detach();  // after the component's terminate (leak fix)
    EXPECT_EQ(f.effect.panelsDestroyed, 1);
}

TEST(ViewBridge, ClosingTheEditorEndsTheGesturesItLeftOpen)
{
    Fixture f;
    f.attach();
    f.view.panelSetValue(0, -10, 0);  // a drag or a wheel burst under way
    f.view.panelSetValue(0, -11, 1);
    f.host->take();
    // The begin and both values were taken above, so detach should add nothing but the end.
    f.view.detach();
    EXPECT_EQ(f.host->take(), "e0");
    EXPECT_TRUE(f.view.openGestures().empty());
}

TEST(ViewBridge, UnknownIdsSendNothing)
{
    Fixture f;
    f.view.panelSetValue(4000, 1, 1);
    f.view.panelSetValue(5000, 1, 0);
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FLOAT_EQ(f.view.panelValue(5000), 0);
}

}  // namespace
}  // namespace corvane::viewtest
