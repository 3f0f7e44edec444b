/* Builds NanoVG's nanovg.c as C. That copy names one enum without the `enum` keyword
   (it is compiled as C++ where it comes from), so the type name is declared first. */
#include "nanovg.h"
typedef enum NVGtexture NVGtexture;
#include "nanovg.c"
