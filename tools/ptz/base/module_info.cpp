// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/module_info.h"

#include <cstring>
#include <string>

#include "support/serial_line.h"

namespace tavo {
namespace {

// Prints a person-readable report on a loaded module, from the info it fills in, its file path and
// its config words. Each text field ends at its first NUL or at its full size, so one filled to
// the last byte without a terminator is not read past.
std::string text_field(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

} // namespace

void print_module_info(const LoadedModule &module, std::ostream &out)
{
    // Zeroed before the call, so a text the module leaves unset prints as empty.
    module_info info{};
    module.api().get_module_info(&info);
    const module_config config = module.config();
    out << "module:   " << module.path() << "\n"
        << "name:     " << text_field(info.name, sizeof info.name) << "\n"
        << "version:  " << text_field(info.version, sizeof info.version) << "\n"
        << "protocol: " << text_field(info.protocol, sizeof info.protocol) << "\n"
        << "line:     " << describe_line_settings(config) << "\n"
        << "config words:\n";
    for (int i = 0; i < TAVO_CONFIG_WORDS; ++i) {
        // Indexes below 10 get one more space, so their colons stand under those of two-digit
        // ones.
        out << "  " << (i < 10 ? " " : "") << i << ": " << config.words[i];
        if (i == 0)
            out << "  line speed, termios: " << describe_speed(config.words[0]);
        if (i == 1)
            out << "  character size, termios: " << describe_character_size(config.words[1]);
        out << "\n";
    }
}

} // namespace tavo
