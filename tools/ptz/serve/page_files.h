// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The control panel's files (page/), carried inside the tool: the stand-alone
// tool serves them on a recorder that has no copy of them.
#pragma once

#include <cstddef>
#include <string>

namespace tavo {

struct PageFile {
    const char *path; // "/panel.js"
    const char *type; // its Content-Type
    const unsigned char *bytes;
    size_t size;
};
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

inline const PageFile *page_file(const std::string &path)
{
    for (size_t i = 0; i < kPageFileCount; ++i)
        if (path == kPageFiles[i].path)
            return &kPageFiles[i];
    return nullptr;
}

} // namespace tavo
