// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Command frames to the line, and the sleep that paces them.
#include "core/line_output.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "core/driver_context.h"
#include "tavo_cctv.h"

namespace {

// A frame: address, 0, command, data 1, data 2, and a check byte, the XOR
// of the five before it.
constexpr int kFrameSize = 6;
constexpr int kCheckByte = kFrameSize - 1;

// The pause between the frames of one request.
constexpr int32_t kPacingUsec = 100;

} // namespace

int32_t send_command(int32_t command, int32_t data1, int32_t data2)
{
    uint8_t frame[kFrameSize] = {
        static_cast<uint8_t>(device_address), 0, static_cast<uint8_t>(command),
        static_cast<uint8_t>(data1), static_cast<uint8_t>(data2), 0,
    };
    for (int i = 0; i < kCheckByte; ++i)
        frame[kCheckByte] ^= frame[i];

    // Descriptor 0 is the host's stdin, never a camera line.
    if (line_fd <= 0)
        return 0;

    // One byte per call. A signal that interrupts a write before it wrote
    // anything must not tear the frame, so that byte is written again.
    for (int i = 0; i < kFrameSize;) {
        if (write(line_fd, &frame[i], 1) < 0) {
            if (errno == EINTR)
                continue;
            perror("write");
            return -1;
        }
        ++i;
    }
    return 0;
}

void delay_usec(int32_t usec)
{
    if (usec < 0)
        return;
    const struct timespec request = {usec / 1000000, (usec % 1000000) * 1000L};
    struct timespec remaining;
    if (nanosleep(&request, &remaining) != 0)
        perror("nanosleep");
}

void pace() { delay_usec(kPacingUsec); }

void send_paced(const FrameSpec *frames, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            pace();
        send_command(frames[i].command, frames[i].data1, frames[i].data2);
    }
}
