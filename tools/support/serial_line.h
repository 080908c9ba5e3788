// Serial ports and pseudo-terminals set up as the camera line.
#pragma once

#include <string>
#include <termios.h>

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

// Raw mode at the module's speed and character size, no parity, one stop
// bit, no flow control. False with a reason when the settings are refused.
bool configure_line(int fd, const module_config &config, std::string &error);

struct PortOptions {
    bool exclusive = true; // flock and TIOCEXCL: one host on the line
    bool read_only = false;
};

// Opens a terminal device as the camera line. -1 with a one-line reason when
// it does not exist, is not a terminal, or another process holds it. found,
// when given, gets the settings the port had before this set it up.
int open_port(const std::string &path, const module_config &config, const PortOptions &options,
              std::string &error, termios *found = nullptr);

// Gives the line back as it was found: lets what is queued go out (waiting
// at most drain_ms), puts back the settings found on it, lifts the exclusive
// hold and the lock, and closes it.
void give_back_port(int fd, const termios &found, int drain_ms = 500);

struct PseudoTerminal {
    int camera = -1; // the master side: what the camera hears
    int line = -1;   // the slave side, kept open so the master never sees a hang-up
    std::string path;
};

bool open_pseudo_terminal(const module_config &config, PseudoTerminal &pty, std::string &error);

} // namespace tavo
