// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A file a person hands the tool (a map file, a site file, a token), read
// whole before anything is acquired, and never more of it than a person
// writes.
#pragma once

#include <cstddef>
#include <string>

#include "support/refusal.h"

namespace tavo {

// The regular file at path, if it holds at most limit bytes. A refusal
// (Unusable) naming the path when it cannot be opened or read, is not a
// regular file (a FIFO would hold the tool up, a device never end), or is
// longer.
Expected<std::string> read_bounded_file(const std::string &path, size_t limit);

// That file's text read by read (text -> Expected<T>); a refusal of the
// text is prefixed with the path, so it names the file it is about.
template <typename Read>
auto load_bounded_file(const std::string &path, size_t limit, Read read) -> decltype(read(std::string()))
{
    const auto text = read_bounded_file(path, limit);
    if (!text)
        return text.refusal();
    auto read_text = read(*text);
    if (!read_text)
        return read_text.refusal_after(path + ": ");
    return read_text;
}

} // namespace tavo
