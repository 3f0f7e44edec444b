/* Replacements linked into the modules (with -Wl,--wrap) for libm functions whose current
   symbol version is newer than what the modules otherwise need from glibc. */
#include <math.h>

/* glibc 2.35's hypotf (a new symbol version) computes in double: both squares are exact
   there, so the result is the correctly rounded sum's square root, rounded to float. This is
   the same computation, bit for bit, with its infinities-before-NaN rule. */
float corvane_hypotf(float x, float y)
{
    if (isinf(x) || isinf(y)) {
        return INFINITY;
    }
    if (isnan(x) || isnan(y)) {
        return x + y;
    }
    return (float)sqrt((double)x * (double)x + (double)y * (double)y);
}

float __wrap_hypotf(float x, float y)
{
    return corvane_hypotf(x, y);
}
