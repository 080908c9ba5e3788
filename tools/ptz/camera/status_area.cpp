// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/camera/status_area.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tavo {
namespace {

constexpr const char *kSaveCursor = "\0337";
constexpr const char *kRestoreCursor = "\0338";
constexpr const char *kClearLine = "\033[2K";

std::string move_to(int row) { return "\033[" + std::to_string(row) + ";1H"; }

bool terminal_size(int fd, int &rows, int &columns)
{
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

} // namespace

bool StatusArea::wanted() { return wanted(STDOUT_FILENO, std::getenv("TERM")); }

bool StatusArea::wanted(int fd, const char *term)
{
    return isatty(fd) == 1 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

StatusArea::StatusArea(std::ostream &out, int lines, int terminal) : out_(out), terminal_(terminal), wanted_lines_(lines)
{
    if (!terminal_size(terminal_, rows_, columns_))
        return;
    // Room first: the lines below the cursor become the area, what is on
    // the screen scrolls up rather than being overwritten.
    lines_ = std::max(0, std::min(wanted_lines_, rows_ / 2));
    if (lines_ == 0)
        return;
    out_ << std::string(static_cast<size_t>(lines_), '\n') << "\033[" << lines_ << "A";
    take();
}

StatusArea::~StatusArea()
{
    if (!taken_)
        return; // the scrolling region was never set
    out_ << kSaveCursor;
    for (int i = 0; i < lines_; ++i)
        out_ << move_to(rows_ - lines_ + 1 + i) << kClearLine;
    out_ << "\033[r" << kRestoreCursor << std::flush;
}

void StatusArea::take()
{
    // Setting the region homes the cursor: keep it where output goes on.
    out_ << kSaveCursor << "\033[1;" << rows_ - lines_ << "r" << kRestoreCursor << std::flush;
    taken_ = true;
}

bool StatusArea::size_changed()
{
    int rows = 0, columns = 0;
    if (!terminal_size(terminal_, rows, columns) || (rows == rows_ && columns == columns_))
        return false;
    rows_ = rows;
    columns_ = columns;
    lines_ = std::max(0, std::min(wanted_lines_, rows_ / 2));
    return true;
}

void StatusArea::draw(const std::vector<std::string> &text)
{
    if (rows_ == 0)
        return; // no terminal size to go by
    if (size_changed()) {
        // Where the cursor went is the terminal's business: carry on at the
        // foot of the new region, on a fresh line.
        out_ << "\033[1;" << rows_ - lines_ << "r" << move_to(rows_ - lines_) << "\n";
        taken_ = true;
        for (int i = 0; i < lines_; ++i)
            out_ << move_to(rows_ - lines_ + 1 + i) << kClearLine;
        out_ << move_to(rows_ - lines_);
    }
    if (lines_ == 0)
        return;
    out_ << kSaveCursor;
    for (int i = 0; i < lines_; ++i) {
        std::string row = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : "";
        // One column short: a character in the last column of the last row
        // leaves some terminals about to scroll.
        if (static_cast<int>(row.size()) >= columns_)
            row.resize(static_cast<size_t>(columns_ - 1));
        out_ << move_to(rows_ - lines_ + 1 + i) << kClearLine << row;
    }
    out_ << kRestoreCursor << std::flush;
}

} // namespace tavo
