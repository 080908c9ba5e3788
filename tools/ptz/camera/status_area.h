// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A few lines at the bottom of the terminal, redrawn in place, while the
// lines above scroll as usual. ANSI escapes: a scrolling region over the
// rest of the screen, and the cursor saved and put back around each redraw.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavo {

class StatusArea {
public:
    // Whether stdout is a terminal that can hold one: TERM set, and not dumb.
    static bool wanted();
    // The same for a terminal on fd with this TERM (nullptr: unset).
    static bool wanted(int fd, const char *term);

    // Takes the bottom `lines` rows of the terminal on stdout (or on
    // terminal), at most half of them, writing to out.
    StatusArea(std::ostream &out, int lines, int terminal = 1);
    // Gives the rows back: clears them and ends the scrolling region.
    ~StatusArea();
    StatusArea(const StatusArea &) = delete;
    StatusArea &operator=(const StatusArea &) = delete;

    // The rows this area has; fewer on a small terminal.
    int lines() const { return lines_; }
    // Redraws the rows, each cut to the terminal's width; missing rows are blank.
    void draw(const std::vector<std::string> &text);

private:
    void take();
    bool size_changed();

    std::ostream &out_;
    int terminal_;
    int wanted_lines_;
    int lines_ = 0, rows_ = 0, columns_ = 0;
    bool taken_ = false; // a scrolling region was set, to be reset at the end
};

} // namespace tavo
