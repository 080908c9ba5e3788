// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The records by which the module describes itself to the host.
#include "tavo_cctv.h"

namespace {

constexpr char kName[] = "P/T/Z Module";
constexpr char kVersion[] = "1.00";
constexpr char kProtocol[] = "TAVO-CCTV";

// B9600 and CS8 from termios; the other words' values are fixed by the host
// interface.
constexpr int32_t kConfig[TAVO_CONFIG_WORDS] = {13, 48, 0, 4, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Copies the string and its NUL, nothing past it.
template <size_t N> void put_string(char *dst, const char (&src)[N])
{
    for (size_t i = 0; i < N; ++i)
        dst[i] = src[i];
}

} // namespace

void ptz_get_module_info(module_info *info)
{
    if (info == nullptr)
        return;
    put_string(info->name, kName);
    put_string(info->version, kVersion);
    put_string(info->protocol, kProtocol);
}

void ptz_get_module_config(module_config *config)
{
    if (config == nullptr)
        return;
    for (int i = 0; i < TAVO_CONFIG_WORDS; ++i)
        config->words[i] = kConfig[i];
}
