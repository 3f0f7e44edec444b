// GL draw calls counted for a benchmark: GLDrawCount.cpp, linked into the executable, takes
// the place of libOpenGL's glDrawArrays and glDrawElements and forwards to them, so every
// draw NanoVG's back end issues is counted. Drawing thread only.
#pragma once

namespace corvane::testsupport {

long glDrawCount();
// glFinish of the current context: the frame's rasterising done, for timing.
void finishGL();

}  // namespace corvane::testsupport
