// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The bench's frame decoder under libFuzzer: any byte stream, fed in any
// chunking, must come out as frames that check and skipped runs that,
// together and in order, are exactly the bytes read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "require.h"
#include "support/frame_decoder.h"

namespace {

using fuzz::require;

void account(const std::vector<tavo::Decoded> &items, std::vector<uint8_t> &out)
{
    for (const tavo::Decoded &d : items) {
        if (d.kind == tavo::Decoded::FrameItem) {
            const auto &b = d.frame.bytes;
            require(b[1] == 0);
            require((b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4]) == b[5]);
            out.insert(out.end(), b.begin(), b.end());
        } else {
            require(!d.skipped.empty());
            out.insert(out.end(), d.skipped.begin(), d.skipped.end());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets how the rest arrives: 1 to 16 bytes a read.
    const size_t chunk = (data[0] & 0x0F) + 1;
    const uint8_t *stream = data + 1;
    const size_t n = size - 1;

    tavo::FrameDecoder decoder;
    std::vector<uint8_t> accounted;
    for (size_t at = 0; at < n; at += chunk) {
        const size_t len = at + chunk <= n ? chunk : n - at;
        account(decoder.feed(stream + at, len), accounted);
        require(decoder.pending() < 256 + tavo::kFrameBytes);
    }
    account(decoder.flush(), accounted);

    require(decoder.pending() == 0);
    require(decoder.bytes_read() == n);
    require(decoder.bytes_framed() + decoder.bytes_skipped() == decoder.bytes_read());
    require(decoder.bytes_framed() % tavo::kFrameBytes == 0);
    require(accounted == std::vector<uint8_t>(stream, stream + n));
    return 0;
}
