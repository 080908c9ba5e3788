// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Frame output and pacing.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Builds one frame for the bound camera and writes it a byte at a time.
// 0 when written or when no line is bound; -1 when a write failed.
int32_t send_command(int32_t command, int32_t data1, int32_t data2);

// The pause between the frames of one request.
void pace();

// A frame of a fixed sequence.
struct FrameSpec {
    uint8_t command;
    uint8_t data1;
    uint8_t data2;
};

// Sends the frames in order, pausing between each two but not after the
// last. Results of the frames are not looked at.
void send_paced(const FrameSpec *frames, size_t count);

template <size_t N> void send_paced(const FrameSpec (&frames)[N]) { send_paced(frames, N); }
