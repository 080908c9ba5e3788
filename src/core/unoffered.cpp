// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Entry points the host may resolve but the camera protocol has no frames for.
#include "tavo_cctv.h"

int32_t ptz_tour_move(int32_t) { return -1; }
int32_t ptz_wiper(int32_t) { return -1; }
int32_t ptz_pump(int32_t) { return -1; }
int32_t ptz_fan(int32_t) { return -1; }
int32_t ptz_heater(int32_t) { return -1; }
int32_t ptz_power(int32_t) { return -1; }
int32_t ptz_light(int32_t) { return -1; }
int32_t ptz_aux(int32_t) { return -1; }
int32_t ptz_alarm(int32_t) { return -1; }
int32_t ptz_set_bypass(int32_t) { return -1; }
