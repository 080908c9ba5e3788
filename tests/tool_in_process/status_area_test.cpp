// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The status area at the foot of the terminal: at most half the screen, the
// cameras that heard frames first when they do not all fit, the count of
// those left out, and the scrolling region reset when it is given back.
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/camera/listen.h"
#include "ptz/camera/status_area.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

// A pseudo-terminal of a given size, for the area to measure.
class Screen {
public:
    explicit Screen(int rows, int columns = 80) { resize(rows, columns); }
    void resize(int rows, int columns = 80)
    {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(columns);
        EXPECT_EQ(ioctl(terminal_.slave(), TIOCSWINSZ, &ws), 0);
    }
    int fd() const { return terminal_.slave(); }

private:
    tooltest::TerminalPair terminal_;
};

TEST(StatusAreaRoom, AtMostHalfTheScreenAndTheScrollingRegionResetAtTheEnd)
{
    struct Case {
        int rows, wanted, lines;
    };
    const Case cases[] = {{24, 5, 5}, {24, 20, 12}, {9, 8, 4}, {3, 2, 1}, {1, 2, 0}};
    for (const Case &c : cases) {
        Screen screen(c.rows);
        std::ostringstream out;
        {
            tavo::StatusArea area(out, c.wanted, screen.fd());
            EXPECT_EQ(area.lines(), c.lines) << c.rows << " rows";
            area.draw({"one", "two"});
            if (c.lines > 0) {
                // Room is made first: as many new lines as the area has,
                // which scroll what the screen holds up, and the cursor back
                // up to where output goes on; then the region is set.
                EXPECT_EQ(out.str().rfind(std::string(static_cast<size_t>(c.lines), '\n') + "\033[" +
                                              std::to_string(c.lines) + "A\0337\033[1;" +
                                              std::to_string(c.rows - c.lines) + "r\0338",
                                          0),
                          0u)
                    << c.rows << " rows";
                EXPECT_NE(out.str().find("\033[1;" + std::to_string(c.rows - c.lines) + "r"), std::string::npos);
                EXPECT_NE(out.str().find("\033[" + std::to_string(c.rows - c.lines + 1) + ";1H\033[2Kone"),
                          std::string::npos)
                    << c.rows << " rows";
            } else {
                EXPECT_EQ(out.str().find("one"), std::string::npos) << "no room, nothing drawn";
            }
        }
        const std::string all = out.str();
        if (c.lines > 0) {
            EXPECT_EQ(all.rfind("\033[r"), all.rfind("\033[")) << "the region is reset last: " << c.rows << " rows";
        }
    }

    // A terminal made smaller while the area is up: still no more than half.
    Screen screen(24);
    std::ostringstream out;
    {
        tavo::StatusArea area(out, 10, screen.fd());
        area.draw({"a"});
        screen.resize(6);
        area.draw({"a", "b", "c", "d"});
        EXPECT_EQ(area.lines(), 3);
        screen.resize(1);
        out.str("");
        area.draw({"a", "b"});
        EXPECT_EQ(area.lines(), 0);
        EXPECT_EQ(out.str().find("\033[2Ka"), std::string::npos) << "drawn over the only row";
    }
    EXPECT_NE(out.str().find("\033[r"), std::string::npos) << "the region set before is reset";
}

// Each row is cut one column short of the screen's width (a character in
// the last column of the last row leaves some terminals about to scroll).
TEST(StatusAreaRoom, EachRowIsCutOneColumnShortOfTheWidth)
{
    struct Case {
        size_t length, shown;
    };
    for (const Case &c : {Case{78, 78}, Case{79, 79}, Case{80, 79}, Case{81, 79}}) {
        Screen screen(24, 80);
        std::ostringstream out;
        {
            tavo::StatusArea area(out, 2, screen.fd());
            area.draw({std::string(c.length, 'x')});
        }
        const std::string &all = out.str();
        const size_t at = all.find("\033[23;1H\033[2K");
        ASSERT_NE(at, std::string::npos) << c.length;
        const size_t from = at + std::string("\033[23;1H\033[2K").size();
        EXPECT_EQ(all.find_first_not_of('x', from) - from, c.shown) << c.length;
    }
}

// The sniffer's area: the counts, then the frames each address sent.
TEST(StatusAreaRows, TheSnifferCountsEachAddress)
{
    tavo::CameraOptions options;
    options.addresses = {1};
    std::ostringstream out;
    tavo::CameraSession session(-1, options, out, nullptr);
    EXPECT_EQ(tavo::status_lines(session, false, 2).at(1), "by address: nothing yet");
    for (const int a : {1, 3, 1}) {
        const auto f = tavo::make_frame(a, 0x13, 0, 0);
        session.consume(f.data(), f.size(), 10.0);
    }
    const auto rows = tavo::status_lines(session, false, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find(": 2 valid frames, 1 for other addresses, 0 bytes skipped"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1], "by address: 1: 2, 3: 1 (ignored)");
}

TEST(StatusAreaRows, CamerasThatHeardFramesComeFirstAndTheRestAreCounted)
{
    tavo::CameraOptions options;
    options.addresses = {1, 2, 3, 4, 5, 6};
    std::ostringstream out;
    tavo::CameraSession session(-1, options, out, nullptr);
    for (const int a : {5, 3}) {
        const auto f = tavo::make_frame(a, 0x18, 2, 3);
        session.consume(f.data(), f.size(), 10.0);
    }
    struct Case {
        int height;
        std::vector<std::string> cameras; // the rows after the counts
    };
    const Case cases[] = {
        {7, {"camera 1:", "camera 2:", "camera 3:", "camera 4:", "camera 5:", "camera 6:"}}, // all fit: address order
        {4, {"camera 3:", "camera 5:", "... and 4 more cameras"}},
        {3, {"camera 3:", "... and 5 more cameras"}},
        {2, {"... and 6 more cameras"}},
    };
    for (const Case &c : cases) {
        const auto rows = tavo::status_lines(session, true, c.height);
        ASSERT_EQ(rows.size(), c.cameras.size() + 1) << c.height;
        EXPECT_NE(rows[0].find("2 valid frames"), std::string::npos) << rows[0];
        for (size_t i = 0; i < c.cameras.size(); ++i)
            EXPECT_EQ(rows[i + 1].rfind(c.cameras[i], 0), 0u) << c.height << ": row " << i + 1 << " " << rows[i + 1];
        EXPECT_LE(static_cast<int>(rows.size()), c.height);
    }
    EXPECT_NE(tavo::status_lines(session, true, 4)[1].find("pan left"), std::string::npos);
}

} // namespace
