// The exit statuses every subcommand shares, and what each means for each
// kind of subcommand: the reporter picks one by the kind of a refusal, the
// help footers and the manual list them from this one table.
#pragma once

#include <string>

namespace tavo {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;   // something asked could not be done, and is said on stderr
constexpr int kExitBadInput = 2; // nothing was done: a refusal, said on stderr
constexpr int kExitSignal = 128; // + the signal that ended it

// How a subcommand ends, for the statuses that mean something to it.
enum class Ending {
    Session,  // send, run, joystick: requests made on a port
    Listener, // camera, sniff: until Ctrl-C
    Once,     // info, demo
};

// "Exit status: 0 ..., 1 ..., 2 ..., 128 + N ..." for a help footer.
std::string exit_status_help(Ending ending);

} // namespace tavo
