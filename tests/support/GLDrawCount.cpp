/*
 * Each wrapper adds to one shared, unsynchronised counter, then calls the next definition in
 * library search order.
 */
#include "tests/support/GLDrawCount.h"

#include <GL/gl.h>
#include <dlfcn.h>

namespace {

long draws = 0;

template <typename F>
F next(const char* name)
{
    // RTLD_NEXT skips this object's own definition; finding the wrapper again would recurse
    // without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    static const auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    ++draws;
    real(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static const auto real = next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    ++draws;
    real(mode, count, type, indices);
}

}  // extern "C"

namespace corvane::testsupport {

// The total is never reset, so count a frame as the difference between two readings.
long glDrawCount() { return draws; }

void finishGL() { glFinish(); }

}  // namespace corvane::testsupport
