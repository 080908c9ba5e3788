/* The public header alone, as strict C. */
#include "tavo_cctv.h"

int tavo_header_check_c(void);
int tavo_header_check_c(void) { return TAVO_PAN_LEFT | TAVO_IRIS_OPEN; }
