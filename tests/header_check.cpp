// The public header alone, as C++.
#include "tavo_cctv.h"

static_assert(sizeof(module_config) == 4 * TAVO_CONFIG_WORDS, "eighteen words");
int tavo_header_check_cxx() { return TAVO_TILT_DOWN | TAVO_ZOOM_OUT; }
