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

// Raw mode at the module's speed and character size, no parity, one stop
// bit, no flow control. False with a reason when the settings are refused.
// How long one character occupies the line: a start bit, the data bits and
// one stop bit at the configured speed. 0 when the settings are unknown.
double character_time_ms(const module_config &config);

bool configure_line(int fd, const module_config &config, std::string &error);

struct PortOptions {
    bool exclusive = true; // flock and TIOCEXCL: one host on the line
    bool read_only = false;
};

// Opens a terminal device as the camera line. -1 with a one-line reason when
// it does not exist, is not a terminal, or another process holds it.
int open_port(const std::string &path, const module_config &config, const PortOptions &options,
              std::string &error);

// Gives the line back: lifts the exclusive hold (which would outlive this
// descriptor while another one stays open) and closes it.
void close_port(int fd);

// The settings a port had before the tool set it up.
struct SavedLine {
    termios settings{};
    bool valid = false;
};

// open_port that first keeps the port's settings as it found them, for
// close_port_restoring.
int open_port_saving(const std::string &path, const module_config &config, const PortOptions &options,
                     SavedLine &saved, std::string &error);

// Puts the saved settings back once the output has drained, then close_port.
void close_port_restoring(int fd, const SavedLine &saved);

struct PseudoTerminal {
    int camera = -1; // the master side: what the camera hears
    int line = -1;   // the slave side, kept open so the master never sees a hang-up
    std::string path;
};

bool open_pseudo_terminal(const module_config &config, PseudoTerminal &pty, std::string &error);

} // namespace tavo
