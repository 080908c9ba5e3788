// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/exit_status.h"

#include <csignal>

#include "ptz/base/process/signal_rule.h"

namespace tavo {
namespace {

// Holds one table that gives each exit status a meaning per kind of subcommand, and renders it as
// the plain help footer of one kind or as the Markdown list for all three. Two further functions
// choose the status itself, asking stop_signal at the moment they are called, so a signal recorded
// later is not in their answer. Both renderings follow the order of the table.
struct ExitStatusRow {
    int status;
    Ending ending;
    const char *meaning;
};

// Rows of one status must stay next to each other: exit_status_manual opens a new entry each time
// the status changes, so a split group would appear twice.
constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, Ending::Session, "every request was made and the cameras were left as asked"},
    {kExitDone, Ending::Listener, "ended by Ctrl-C"},
    {kExitDone, Ending::Once, "done"},
    {kExitFailed, Ending::Session,
     "a call failed or got an answer the protocol does not have, a stop could not go out or the line was given up "
     "on (the cameras that may still be moving are named), a pad could not be opened, held or read, the module's "
     "messages could not be caught, or the trace could not be written"},
    {kExitFailed, Ending::Listener,
     "the line went away (the far end closed, an adapter unplugged), or the log or standard output could not be "
     "written"},
    {kExitFailed, Ending::Once,
     "a request of the demo's put other frames on the line, or got another answer, than the protocol gives; or "
     "standard output could not be written"},
    {kExitBadInput, Ending::Session,
     "bad input (an option, a request, a script line, a map file), or a port or module that cannot be had: nothing "
     "was sent for it"},
    {kExitBadInput, Ending::Listener, "bad input, a port or log that cannot be had"},
    {kExitBadInput, Ending::Once, "bad input, a module that cannot be had"},
    {kExitSignal, Ending::Session, "ended by signal N (130 for Ctrl-C), the cameras stopped"},
    {kExitSignal, Ending::Listener, "ended by signal N other than Ctrl-C"},
    {kExitSignal, Ending::Once, "ended by signal N"},
};

// Words after a label, wrapped to fit 90 columns under their first.
std::string wrapped(const std::string &label, const std::string &text)
{
    constexpr size_t kWidth = 90, kIndent = 9;
    std::string out = "  " + label;
    // Pads the label to the text column: "  128+N" is 7 characters and gets 2 spaces. A label may
    // have at most 7 characters, or this unsigned subtraction wraps round.
    out.append(kIndent - out.size(), ' ');
    size_t column = kIndent;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // The 1 is the space before the word. From column 80 a word of 9 ends exactly at 90 and
        // stays, while one of 10 moves down. A word too long for any line is left whole.
        if (column > kIndent && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(kIndent, ' ');
            column = kIndent;
        } else if (column > kIndent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

} // namespace

int exit_status_after_signal(int status)
{
    const int sig = stop_signal();
    return sig != 0 ? kExitSignal + sig : status;
}

// After Ctrl-C the caller's own status stands, so a failure it found is still reported; signal 15
// would give 143 instead.
int listener_exit_status(int status) { return stop_signal() == SIGINT ? status : exit_status_after_signal(status); }

std::string exit_status_help(Ending ending)
{
    std::string text = "Exit status:";
    for (const ExitStatusRow &row : kExitStatuses) {
        if (row.ending != ending)
            continue;
        text += "\n" + wrapped(row.status == kExitSignal ? "128+N" : std::to_string(row.status), row.meaning);
    }
    return text + "\n";
}

std::string exit_status_manual(const std::string (&who)[3])
{
    std::string md;
    // No row has status -1, so the first row always opens an entry.
    int status = -1;
    for (const ExitStatusRow &row : kExitStatuses) {
        if (row.status != status) {
            status = row.status;
            md += std::string(md.empty() ? "" : "\n") + (status == kExitSignal ? "128 + *N*" : std::to_string(status)) +
                  "\n";
        }
        // The enumerator is the index, so who must be ordered Session, Listener, Once.
        md += ":   " + who[static_cast<int>(row.ending)] + ": " + row.meaning + ".\n";
    }
    return md;
}

} // namespace tavo
