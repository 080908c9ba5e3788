// Cutting a byte stream from the line into command frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

constexpr size_t kFrameBytes = 6;
using FrameBytes = std::array<uint8_t, kFrameBytes>;

struct CommandInfo {
    uint8_t code;
    const char *name; // the CMD_ name
};

// Every command code a camera understands, as data.
const std::vector<CommandInfo> &command_table();
// nullptr for a code not in the table.
const CommandInfo *find_command(uint8_t code);

FrameBytes make_frame(int address, int command, int data1, int data2);

// Byte 1 zero, check byte the XOR of bytes 0 to 4, and a known command.
bool is_valid_frame(const uint8_t *bytes);

struct Frame {
    FrameBytes bytes{};
    uint8_t address() const { return bytes[0]; }
    uint8_t command() const { return bytes[2]; }
    uint8_t data1() const { return bytes[3]; }
    uint8_t data2() const { return bytes[4]; }
    const char *command_name() const;
};

// What a frame asks of the camera, in words.
std::string describe(const Frame &frame);

// "01 00 18 02 03 18"
std::string hex_bytes(const uint8_t *bytes, size_t n);

struct Decoded {
    enum Kind { FrameItem, Skipped } kind;
    Frame frame;                 // FrameItem
    std::vector<uint8_t> skipped; // Skipped: bytes dropped while resynchronising
};

// Byte-stream framer: a frame is six bytes that pass is_valid_frame(); bytes
// that start no valid frame are skipped one at a time until one does.
// Skipped bytes are reported as one run before the frame that ends them, or
// by flush(). Every byte fed ends up framed or skipped.
class FrameDecoder {
public:
    std::vector<Decoded> feed(const uint8_t *data, size_t n);
    // The line went quiet: whatever is pending cannot become a frame.
    std::vector<Decoded> flush();

    uint64_t bytes_read() const { return read_; }
    uint64_t bytes_framed() const { return framed_; }
    uint64_t bytes_skipped() const { return skipped_; }
    size_t pending() const { return pending_.size() + garbage_.size(); }

private:
    void emit_garbage(std::vector<Decoded> &out);

    std::vector<uint8_t> pending_;
    std::vector<uint8_t> garbage_;
    uint64_t read_ = 0, framed_ = 0, skipped_ = 0;
};

} // namespace tavo
