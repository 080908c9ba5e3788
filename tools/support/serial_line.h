// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Serial ports and pseudo-terminals set up as the camera line.
#pragma once

#include <string>
#include <termios.h>

#include "support/refusal.h"
#include "tavo_cctv.h"

namespace tavo {

// "9600 baud" from a termios speed constant, "8 data bits" from a CSIZE value.
std::string describe_speed(int32_t word);
std::string describe_character_size(int32_t word);
// "9600 baud, 8 data bits" from config words 0 and 1.
std::string describe_line_settings(const module_config &config);

// How long one character occupies the line: a start bit, the data bits and
// one stop bit at the configured speed. 0 when the settings are unknown.
double character_time_ms(const module_config &config);

// The camera line's settings made on a termios value, without the kernel:
// raw mode at the module's speed and character size, no parity, one stop
// bit, no flow control, reads that return each byte. Refused (Unknown) when
// the config record asks for a speed or size there is no setting for.
Expected<Done> make_line_settings(const module_config &config, termios &tio);
// Whether two settings of a terminal are the same, flags, control
// characters and speeds.
bool same_line_settings(const termios &a, const termios &b);

// The same on a terminal: read, made, set. Unusable when the terminal's
// settings cannot be read or set.
Expected<Done> configure_line(int fd, const module_config &config);

struct PortOptions {
    bool exclusive = true; // flock and TIOCEXCL: one host on the line
    bool read_only = false;
};

// Opens a terminal device as the camera line: its descriptor, or a one-line
// refusal (Unusable) when it does not exist, is not a terminal, or another
// process holds its lock; an exclusive hold found with no lock
// (found_exclusive) is left as it is; settings the line cannot have keep configure_line's kind.
// found, when given, gets the settings the port had before this set it up.
Expected<int> open_port(const std::string &path, const module_config &config, const PortOptions &options,
                        termios *found = nullptr, bool *found_exclusive = nullptr);

// Gives the line back as it was found: lets what is queued go out (waiting
// at most drain_ms), puts back the settings found on it (unless found is
// null: someone else's since), lifts the exclusive hold (unless it was
// found there) and the lock, and closes it.
void give_back_port(int fd, const termios *found, int drain_ms = 500, bool lift_hold = true);

struct PseudoTerminal {
    int camera = -1; // the master side: what the camera hears
    int line = -1;   // the slave side, kept open so the master never sees a hang-up
    std::string path;
};

// A new pseudo-terminal with its line side set up as the camera line;
// refused as configure_line refuses, or Unusable when none can be made.
Expected<PseudoTerminal> open_pseudo_terminal(const module_config &config);

} // namespace tavo
