// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the tool writes to standard output and standard error never holds it
// up, nor does either stream hold the other up: a terminal whose output is
// stopped (Ctrl-S), or a pipe whose reader has stopped reading, would
// otherwise keep the next call, a hold's stop or the stop at the end from
// going out. Once start_output() has run, what goes to std::cout and
// std::cerr is kept in memory, as each stream is flushed, and written by a
// thread of its own for each, which takes no signal; the tool goes on
// meanwhile, and waits for its output only at the very end (finish), when
// the cameras are stopped and the port is given back. Before start_output()
// (the tests' own sessions), std::cout and std::cerr are as they always are.
#pragma once

#include <chrono>
#include <cstddef>

namespace tavo {

// A copy of descriptor 2 made while it is still the tool's own: during a
// call into the module descriptor 2 catches what the module says. Made
// once, before the first call; STDERR_FILENO until then.
void keep_own_stderr();
int own_stderr();

// Once, in main, after the signal rule.
void start_output();

// What is kept so far goes out, waited for up to most (a stream that takes
// nothing meanwhile stays behind).
void let_output_out(std::chrono::milliseconds most);

// Whether standard output has failed (a closed pipe, a full disk, more kept
// than memory allows): what is written to it from then on is lost.
bool output_lost();

// From now on a stop signal ends the wait for output at the end (below),
// also one that comes before that wait begins: called when a session
// begins its end, whose own signal (if one ended it) does not count.
void output_end_begins();

// The end of the output: waits until what is kept has been written; a stop
// signal that comes meanwhile (or since output_end_begins()) ends the wait
// (what was not written is then lost). Whether each stream took everything, and why standard output did
// not (errno, or 0 when unknown).
struct OutputEnd {
    bool out_taken = true, err_taken = true;
    int out_error = 0;
    size_t out_left = 0;    // bytes standard output did not take
    bool abandoned = false; // a stop signal ended the wait
};
OutputEnd drain_output();

// Once the wait was abandoned: what is still to be said on stderr, waited
// for a second at most. False when it could not be written.
bool drain_errors_briefly();

} // namespace tavo
