// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What a script port client sends, under libFuzzer: any byte stream, cut
// into lines and read with a site's names, is taken or refused line by line
// without a crash; a refusal names its line, no line kept is longer than
// the longest taken, and the camera a request moves to is one of the bus.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptz/input/site_file.h"
#include "require.h"
#include "support/host_ranges.h"

namespace {

using fuzz::require;

const tavo::Site &site()
{
    static const tavo::Site s = *tavo::read_site("[camera.mast]\naddress = 1\n[camera.mast.preset]\ngate = 3\n"
                                                 "[camera.dome]\naddress = 2\n");
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tavo::LineCutter cutter;
    tavo::SiteRequests reader(&site(), 1);
    // Cut where the first byte says, as a client's writes arrive in pieces.
    const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    std::vector<tavo::LineCutter::Line> lines = cutter.feed(reinterpret_cast<const char *>(data), cut);
    for (auto &l : cutter.feed(reinterpret_cast<const char *>(data) + cut, size - cut))
        lines.push_back(std::move(l));
    if (auto last = cutter.finish())
        lines.push_back(*last);
    for (const tavo::LineCutter::Line &line : lines) {
        require(line.text.size() <= tavo::kLongestScriptLine);
        const tavo::ScriptLine read = reader.read_line(line);
        require(!(read.request && read.refused));
        if (read.refused)
            require(read.refused->text.rfind("line " + std::to_string(line.number) + ": ", 0) == 0);
        require(reader.camera() >= tavo::kAddressLow && reader.camera() <= tavo::kAddressHigh);
    }
    return 0;
}
