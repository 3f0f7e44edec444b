// The panel benchmark's source still names the compressor's old place; this forwards it
// until that source names compressor/CompressorEffect.h itself.
#pragma once

#include "compressor/CompressorEffect.h"
