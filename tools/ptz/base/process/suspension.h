// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Job control: the tool stopped as Ctrl-Z (or SIGTTIN, SIGTTOU) asks, once
// whoever asks for it has stopped what it moves.
#pragma once

namespace tavo {

// What the tool has said is let out first (a second at most: a terminal
// whose output is stopped holds nothing up), the user's terminal goes back
// as found if the tool holds it, and the process stops with SIGSTOP (the
// kernel drops a SIGTSTP sent to an orphaned process group). Returns once
// the tool is continued, the terminal as the tool had it again. When a stop
// was asked for meanwhile (Ctrl-C at once after Ctrl-Z) the tool does not
// stop: that is the end.
void suspend_process();

} // namespace tavo
