// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "support/frame_decoder.h"


namespace tavo {
namespace {

// Skipped bytes are reported at least this often, so a noisy line does not
// pile them up.
constexpr size_t kMaxGarbageRun = 256;

} // namespace

FrameBytes make_frame(int address, int command, int data1, int data2)
{
    // The casts wrap values that do not fit a byte: a stored address of -1 goes out as FF, and a
    // preset of 256 as 00.
    FrameBytes f = {static_cast<uint8_t>(address), 0, static_cast<uint8_t>(command), static_cast<uint8_t>(data1),
                    static_cast<uint8_t>(data2), 0};
    f[5] = static_cast<uint8_t>(f[0] ^ f[1] ^ f[2] ^ f[3] ^ f[4]);
    return f;
}

// Reads six bytes from b, so the caller must have that many. Six zero bytes pass, since their XOR
// is zero too.
bool is_valid_frame(const uint8_t *b) { return b[1] == 0 && (b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4]) == b[5]; }

std::string Frame::command_name() const
{
    if (const protocol::CommandInfo *c = protocol::find_command(command()))
        return c->name;
    const uint8_t code = command();
    return "code 0x" + hex_bytes(&code, 1);
}

std::string describe(const Frame &f) { return f.reading().words; }

std::string hex_bytes(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i != 0)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// Closes the open run. Its bytes count as skipped only from here on; until then pending() includes
// them. The swap leaves garbage_ empty, so the next bad byte starts a new run with its own time.
void FrameDecoder::emit_garbage(std::vector<Decoded> &out)
{
    if (garbage_.empty())
        return;
    skipped_ += garbage_.size();
    Decoded d{Decoded::Skipped, {}, {}, garbage_t_};
    d.skipped.swap(garbage_);
    out.push_back(std::move(d));
}

std::vector<Decoded> FrameDecoder::feed(const uint8_t *data, size_t n, double t_ms)
{
    std::vector<Decoded> out;
    read_ += n;
    pending_.insert(pending_.end(), data, data + n);
    pending_t_.insert(pending_t_.end(), n, t_ms);
    size_t at = 0;
    // Up to five trailing bytes stay in pending_ for the next call, so a frame split between two
    // reads is still found.
    while (pending_.size() - at >= kFrameBytes) {
        if (is_valid_frame(pending_.data() + at)) {
            emit_garbage(out);
            Decoded d{Decoded::FrameItem, {}, {}, pending_t_[at + kFrameBytes - 1]};
            std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(at),
                      pending_.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes), d.frame.bytes.begin());
            out.push_back(d);
            framed_ += kFrameBytes;
            at += kFrameBytes;
        } else {
            // Moves on by one byte only, because a frame may start inside the six just refused.
            // With FF 01 00 18 02 03 18, the window at FF fails on its second byte, 01; the next
            // window passes, and FF is reported ahead of that frame.
            if (garbage_.empty())
                garbage_t_ = pending_t_[at];
            garbage_.push_back(pending_[at++]);
            if (garbage_.size() >= kMaxGarbageRun)
                emit_garbage(out);
        }
    }
    // Both vectors lose the same count, which keeps each byte paired with its arrival time.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    pending_t_.erase(pending_t_.begin(), pending_t_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

std::vector<Decoded> FrameDecoder::flush()
{
    std::vector<Decoded> out;
    // A run already open keeps its earlier start time; the pending bytes join its end.
    if (garbage_.empty() && !pending_t_.empty())
        garbage_t_ = pending_t_.front();
    garbage_.insert(garbage_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    pending_t_.clear();
    emit_garbage(out);
    return out;
}

} // namespace tavo
