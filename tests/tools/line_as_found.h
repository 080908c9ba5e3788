// A pseudo-terminal standing in for a port, first set far from the module's
// settings, so that a test can tell whether the tool gave it back as found.
#pragma once

#include <termios.h>

namespace testproc {

// 19200 baud, 7 data bits with parity, canonical with echo and signals, a
// non-raw VMIN/VTIME. Returns false when the terminal refuses; found gets the
// settings as the terminal then reports them.
inline bool set_far_from_module(int fd, termios &found)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CREAD;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    cfsetspeed(&t, B19200);
    return tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &found) == 0;
}

} // namespace testproc
