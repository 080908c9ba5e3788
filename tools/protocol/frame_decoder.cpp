/*
 * Builds, checks and describes the six-byte frames, and cuts a raw byte stream into frames and
 * runs of skipped bytes. FrameDecoder holds unread bytes in pending_ and rejected ones in garbage_
 * between calls, so a frame may arrive in pieces over several feeds. Items come out in line order,
 * and flush must be called at the end of input to release what is still held. The command table
 * decides which codes count as frames.
 */
#include "protocol/frame_decoder.h"

#include <cstdio>

#include "core/command_codes.h"

namespace tavo {
namespace {

// Skipped bytes are reported at least this often, so a noisy line does not
// pile them up.
constexpr size_t kMaxGarbageRun = 256;

// Gives the name of the first matching value; other values are printed as numbers, so odd data
// stays visible in the description.
std::string pick(int value, std::initializer_list<std::pair<int, const char *>> names)
{
    for (const auto &n : names)
        if (n.first == value)
            return n.second;
    return "unknown value " + std::to_string(value);
}

} // namespace

const std::vector<CommandInfo> &command_table()
{
    // Built once and never changed, so the pointers find_command returns stay valid.
    static const std::vector<CommandInfo> table = {
        {CMD_SETUP_1, "CMD_SETUP_1"}, {CMD_SETUP_2, "CMD_SETUP_2"},
        {CMD_RUN, "CMD_RUN"},         {CMD_HALT_1, "CMD_HALT_1"},
        {CMD_HALT_2, "CMD_HALT_2"},   {CMD_DRIVE, "CMD_DRIVE"},
        {CMD_PRESET_INPUT, "CMD_PRESET_INPUT"}, {CMD_LENS_3, "CMD_LENS_3"},
        {CMD_LENS_1, "CMD_LENS_1"},   {CMD_LENS_2, "CMD_LENS_2"},
        {CMD_MENU, "CMD_MENU"},
    };
    return table;
}

const CommandInfo *find_command(uint8_t code)
{
    for (const CommandInfo &c : command_table())
        if (c.code == code)
            return &c;
    return nullptr;
}

FrameBytes make_frame(int address, int command, int data1, int data2)
{
    FrameBytes f = {static_cast<uint8_t>(address), 0, static_cast<uint8_t>(command), static_cast<uint8_t>(data1),
                    static_cast<uint8_t>(data2), 0};
    // The checksum is the XOR of the first five bytes. For 01 00 18 02 03 it is 18, as 01 ^ 18 =
    // 19, 19 ^ 02 = 1B and 1B ^ 03 = 18.
    f[5] = static_cast<uint8_t>(f[0] ^ f[1] ^ f[2] ^ f[3] ^ f[4]);
    return f;
}

// Needs six readable bytes at b. A code missing from the table fails even with a good checksum,
// which lowers the chance of noise passing as a frame.
bool is_valid_frame(const uint8_t *b)
{
    return b[1] == 0 && (b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4]) == b[5] && find_command(b[2]) != nullptr;
}

const char *Frame::command_name() const
{
    const CommandInfo *c = find_command(command());
    return c != nullptr ? c->name : "CMD_UNKNOWN";
}

std::string describe(const Frame &f)
{
    const int d1 = f.data1(), d2 = f.data2();
    switch (f.command()) {
    case CMD_DRIVE:
        return "drive " + pick(d1, {{2, "pan left"}, {3, "pan right"}, {1, "tilt up"}, {0, "tilt down"}}) +
               ", speed code " + std::to_string(d2);
    case CMD_HALT_1:
        return "halt pan";
    case CMD_HALT_2:
        return "halt tilt";
    case CMD_SETUP_1:
    case CMD_SETUP_2:
        return "prepare recall (" + std::to_string(d1) + ")";
    case CMD_RUN:
        if (d1 == RUN_PRESET)
            return "recall preset " + std::to_string(d2);
        return "run scan " + std::to_string(d2);
    case CMD_PRESET_INPUT:
        return "store preset " + std::to_string(d2);
    case CMD_LENS_1:
        return "zoom " + pick(d1, {{1, "in"}, {0, "out"}, {LENS_1_STOP, "stop"}});
    case CMD_LENS_2:
        return "focus " + pick(d1, {{0, "near"}, {1, "far"}, {LENS_2_STOP, "stop"}});
    case CMD_LENS_3:
        return "iris " + pick(d1, {{3, "open"}, {2, "close"}, {LENS_3_STOP, "stop"}});
    case CMD_MENU:
        if (d1 == MENU_KEY_OPEN)
            return "menu open";
        // Both data bytes must match for a close; a close key with other data falls through to
        // pick and is shown as an unknown value.
        if (d1 == MENU_KEY_CLOSE && d2 == MENU_CLOSE_DATA)
            return "menu close";
        return "menu key " + pick(d1, {{0, "left"}, {1, "right"}, {2, "up"}, {3, "down"},
                                       {MENU_KEY_DOWN_RIGHT, "down-right"}, {MENU_KEY_DOWN_LEFT, "down-left"},
                                       {MENU_KEY_RELEASE, "release"}});
    default:
        return "unknown command";
    }
}

std::string hex_bytes(const uint8_t *bytes, size_t n)
{
    std::string out;
    char piece[4];
    for (size_t i = 0; i < n; ++i) {
        // Two digits and the terminator fit in piece; the separator goes before each byte but the
        // first, so no space trails.
        std::snprintf(piece, sizeof piece, "%02X", bytes[i]);
        if (i != 0)
            out += ' ';
        out += piece;
    }
    return out;
}

void FrameDecoder::emit_garbage(std::vector<Decoded> &out)
{
    if (garbage_.empty())
        return;
    skipped_ += garbage_.size();
    Decoded d{Decoded::Skipped, {}, {}};
    // The swap hands the run to the item and leaves garbage_ empty for the next one.
    d.skipped.swap(garbage_);
    out.push_back(std::move(d));
}

std::vector<Decoded> FrameDecoder::feed(const uint8_t *data, size_t n)
{
    std::vector<Decoded> out;
    read_ += n;
    pending_.insert(pending_.end(), data, data + n);
    size_t at = 0;
    // Fewer than six bytes cannot be judged yet and wait in pending_ for the next call.
    while (pending_.size() - at >= kFrameBytes) {
        if (is_valid_frame(pending_.data() + at)) {
            // The skipped bytes came before this frame, so they must be reported before it.
            emit_garbage(out);
            Decoded d{Decoded::FrameItem, {}, {}};
            std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(at),
                      pending_.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes), d.frame.bytes.begin());
            out.push_back(d);
            framed_ += kFrameBytes;
            at += kFrameBytes;
        } else {
            // Gives up one byte, not six, so that a frame starting inside the rejected window is
            // still found. With one noise byte ahead of a frame, the second try, at offset 1,
            // matches.
            garbage_.push_back(pending_[at++]);
            if (garbage_.size() >= kMaxGarbageRun)
                emit_garbage(out);
        }
    }
    // Consumed bytes are removed once, after the loop, rather than shifting the buffer for each
    // byte.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

std::vector<Decoded> FrameDecoder::flush()
{
    std::vector<Decoded> out;
    // garbage_ holds the older bytes, so the unfinished tail goes after them; the result is one
    // skipped run, or nothing if both were empty.
    garbage_.insert(garbage_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    emit_garbage(out);
    return out;
}

} // namespace tavo
