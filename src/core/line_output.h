// Frame output and pacing.
#pragma once

#include <stdint.h>

// Builds one frame for the bound camera and writes it a byte at a time.
// 0 when written or when no line is bound; -1 when a write failed.
int32_t send_command(int32_t command, int32_t data1, int32_t data2);

// The pause between the frames of one request.
void pace();
