// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the module says on standard error (its perror lines), caught without
// the filesystem: while caught, descriptor 2 is a memory file of the bench's
// own, and the bench's own stderr waits in a copy. Nothing is made in a
// temporary directory, so a full or read-only one changes nothing.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include "support/refusal.h"

namespace tavo {

class ModuleStderr {
public:
    // The memory file and the copy of stderr; a refusal (Failed) with the
    // reason when either cannot be had.
    static Expected<std::unique_ptr<ModuleStderr>> open();
    ~ModuleStderr(); // stderr back, if caught
    ModuleStderr(const ModuleStderr &) = delete;
    ModuleStderr &operator=(const ModuleStderr &) = delete;

    // From now until release(), descriptor 2 is the memory file, emptied
    // first. False, and nothing changed, when it cannot be.
    bool catch_lines();
    // What was written since catch_lines(), so far.
    std::string text() const;
    // Descriptor 2 back as it was; what was written meanwhile.
    std::string release();
    // Whether the last release() found descriptor 2 no longer the memory
    // file, or could not read it: what was written meanwhile is not all
    // there (a call closed or replaced the descriptor).
    bool lost() const { return lost_; }

private:
    ModuleStderr(int memory, int saved, dev_t device, ino_t inode)
        : memory_(memory), saved_(saved), device_(device), inode_(inode)
    {
    }
    // The bytes the memory file holds while descriptor 2 is still it, or -1.
    off_t caught_size() const;
    int memory_;
    int saved_;
    dev_t device_;
    ino_t inode_;
    bool caught_ = false;
    bool lost_ = false;
    bool written_ = false; // the memory file holds something from before
};

} // namespace tavo
