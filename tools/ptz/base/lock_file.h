// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The lock file of a serial port, as UUCP, minicom and the recorders'
// daemons take it: /var/lock/LCK..ttyS1, holding the pid of the program
// that uses the port, as ten characters and a newline. A port whose lock
// file names a live process is another program's; one whose process is
// gone was left by a program that was killed, and is cleared.
#pragma once

#include <string>
#include <vector>

#include "support/refusal.h"

namespace tavo {

inline constexpr const char *kLockDirectory = "/var/lock";

// Where the lock file of port is: LCK.. and the port's device name under
// /dev, links followed, with '/' as '_' (/dev/pts/3: LCK..pts_3).
std::string lock_file_path(const std::string &port, const std::string &directory);

// The pid a lock file holds, in the text form or the four-byte binary form
// of older programs; 0 when it holds neither.
long lock_file_pid(const std::string &content);

struct LockFile {
    std::string path;    // empty: none taken (no lock directory)
    std::string content; // what this process wrote in it
};

// Takes the port's lock file in directory. Refused (Unusable) when a live
// process holds it, naming its pid, when what is there names no process,
// or when a stale one cannot be removed. A stale one is removed first. One
// that cannot be taken (the directory is not writable) is said in `notes`,
// and the port is used with its other locks. No directory: nothing to
// honour.
Expected<LockFile> take_lock_file(const std::string &port, const std::string &directory,
                                  std::vector<std::string> &notes);

// Removes it, while it still holds what this process wrote.
void give_back_lock_file(const LockFile &lock);

} // namespace tavo
