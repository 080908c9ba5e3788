// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/reporter.h"

#include "ptz/base/process/output.h"
#include "ptz/base/process/signal_rule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavo {
namespace {

struct Reporter {
    bool holding = false;
    std::vector<std::string> held;
    std::string output; // what standard output carries, when a subcommand says
};
Reporter &reporter()
{
    static Reporter r;
    return r;
}

void write_line(const std::string &line) { std::cerr << "tavo-ptz: " << line << "\n"; }

bool is_usage(Refused kind)
{
    switch (kind) {
    case Refused::NotANumber:
    case Refused::OutOfRange:
    case Refused::Unknown:
    case Refused::Malformed: return true;
    case Refused::Unusable:
    case Refused::Incomplete:
    case Refused::Failed: return false;
    }
    return false;
}

// Characters a terminal shows as a plain space or as nothing at all (the
// spaces other than U+0020, the zero-width ones, the soft hyphen, the marks
// that reorder text): pasted into a word, they would make "move\u00a0left"
// read as "move left".
bool looks_like_space(uint32_t cp)
{
    return cp == 0xa0 || cp == 0xad || cp == 0x1680 || cp == 0x180e || (cp >= 0x2000 && cp <= 0x200f) ||
           (cp >= 0x2028 && cp <= 0x202f) || (cp >= 0x205f && cp <= 0x206f) || cp == 0x3000 || cp == 0xfeff;
}

// The length of a well-formed UTF-8 sequence at p for a character a
// terminal prints as itself, or 0.
size_t printable_utf8(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = *p;
    const size_t n = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (n == 0 || lead > 0xf4 || static_cast<size_t>(end - p) < n)
        return 0;
    uint32_t cp = lead & (0x7f >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3f);
    }
    const uint32_t lowest[] = {0, 0, 0xa0, 0x800, 0x10000};
    const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    return cp >= lowest[n] && cp <= 0x10ffff && !surrogate && !looks_like_space(cp) ? n : 0;
}

} // namespace

void say(const std::string &line)
{
    Reporter &r = reporter();
    if (r.holding)
        r.held.push_back(printable(line));
    else
        write_line(printable(line));
}

void hold_lines() { reporter().holding = true; }

void release_lines()
{
    Reporter &r = reporter();
    r.holding = false;
    for (const std::string &line : r.held)
        write_line(line);
    r.held.clear();
}

int refuse(const Refusal &refusal, const std::string &command)
{
    if (is_usage(refusal.kind) && !command.empty())
        say(refusal.text + " (try 'tavo-ptz " + command + " --help')");
    else
        say(refusal.text);
    return refusal.kind == Refused::Failed ? kExitFailed : kExitBadInput;
}

void fault(const std::string &line)
{
    release_lines();
    say(line);
    std::abort();
}

void name_output(const std::string &what) { reporter().output = what; }

int finish(int status)
{
    release_lines();
    const OutputEnd end = drain_output();
    const std::string &what = reporter().output;
    const std::string named = what.empty() ? std::string() : what + " ";
    if (end.abandoned) {
        // A stop signal ended the wait for output that did not leave: said,
        // as far as stderr takes it at once, and the tool ends here (a
        // writer may be blocked on it for good).
        if (!end.out_taken)
            say("gave up on " + std::to_string(end.out_left) + " bytes of " + named +
                "that standard output did not take");
        const bool said = drain_errors_briefly();
        const int failed = status != kExitDone ? status : !end.out_taken || !said ? kExitFailed : kExitDone;
        _exit(failed != kExitDone ? failed : exit_status_after_signal(kExitDone));
    }
    int why = end.out_error;
    bool out_taken = end.out_taken;
    // A close that fails (a full disk over NFS) fails too; the descriptor is
    // given up either way.
    if (out_taken) {
        errno = 0;
        if (close(STDOUT_FILENO) != 0 && errno != EBADF) {
            out_taken = false;
            why = errno;
        }
    }
    bool err_taken = end.err_taken;
    if (!out_taken) {
        const std::string reason = why != 0 ? ": " + std::generic_category().message(why) : "";
        say("cannot write " + named + "to standard output" + reason);
        err_taken = drain_output().err_taken; // what was just said
        if (status == kExitDone)
            status = kExitFailed;
    }
    if (!err_taken && status == kExitDone)
        status = kExitFailed;
    return status;
}

std::string printable(const std::string &text)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p != end) {
        if (*p >= 0x20 && *p < 0x7f) {
            out += static_cast<char>(*p++);
            continue;
        }
        if (const size_t n = *p >= 0x80 ? printable_utf8(p, end) : 0) {
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
            continue;
        }
        constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out += kDigits[*p >> 4];
        out += kDigits[*p++ & 0xf];
    }
    return out;
}

} // namespace tavo
