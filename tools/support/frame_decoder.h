// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Cutting a byte stream from the line into command frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/protocol_table.h"

namespace tavo {

constexpr size_t kFrameBytes = 6;
using FrameBytes = std::array<uint8_t, kFrameBytes>;

// Address, zero, command, data 1, data 2 and the check byte (XOR of the
// first five), each cut to its low 8 bits.
FrameBytes make_frame(int address, int command, int data1, int data2);

// Byte 1 zero and the check byte right. The command need not be known: a
// camera that checks the frame takes it, whatever it then makes of it.
bool is_valid_frame(const uint8_t *bytes);

struct Frame {
    FrameBytes bytes{};
    uint8_t address() const { return bytes[0]; }
    uint8_t command() const { return bytes[2]; }
    uint8_t data1() const { return bytes[3]; }
    uint8_t data2() const { return bytes[4]; }
    bool known() const { return protocol::find_command(command()) != nullptr; }
    // The protocol's CMD_ name, or "code 0x99" for a command it does not have.
    std::string command_name() const;
    protocol::Reading reading() const { return protocol::read(command(), data1(), data2()); }
};

// What a frame asks of the camera, in words.
std::string describe(const Frame &frame);

// "01 00 18 02 03 18"
std::string hex_bytes(const uint8_t *bytes, size_t n);
inline std::string hex_bytes(const FrameBytes &f) { return hex_bytes(f.data(), f.size()); }

struct Decoded {
    enum Kind { FrameItem, Skipped } kind;
    Frame frame;                  // FrameItem
    std::vector<uint8_t> skipped; // Skipped: bytes dropped while resynchronising
    double t_ms = 0;              // when the frame's last byte, or the run's first byte, arrived
};

// Byte-stream framer. A frame is six bytes that pass is_valid_frame(); a byte
// that starts no valid frame is skipped, and the search goes on from the next
// byte. Skipped bytes are reported as one run before the frame that ends
// them, at least every 256 bytes, or by flush(). Every byte fed ends up
// framed or skipped, in order.
//
// A frame's bytes leave the host back to back, so a line that goes quiet
// with a partial frame pending will not complete it: the reader calls
// flush() then (the virtual camera does after 100 ms of silence), and the
// partial frame is reported as skipped.
class FrameDecoder {
public:
    // t_ms: when these bytes arrived, carried into what they end up in.
    std::vector<Decoded> feed(const uint8_t *data, size_t n, double t_ms = 0);
    std::vector<Decoded> flush();

    uint64_t bytes_read() const { return read_; }
    uint64_t bytes_framed() const { return framed_; }
    uint64_t bytes_skipped() const { return skipped_; }
    size_t pending() const { return pending_.size() + garbage_.size(); }

private:
    void emit_garbage(std::vector<Decoded> &out);

    std::vector<uint8_t> pending_;
    std::vector<double> pending_t_;
    std::vector<uint8_t> garbage_;
    double garbage_t_ = 0;
    uint64_t read_ = 0, framed_ = 0, skipped_ = 0;
};

} // namespace tavo
