// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Cameras sharing one line, as on a recorder's RS-485 bus: address lists,
// a state per camera, frames for other addresses, and one host session
// driving several cameras.
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/input/address_list.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;


// Three cameras on one line.
class Bus : public CameraAtOne {
protected:
    // Takes the place of the base fixture's SetUp, so a single camera process, held in camera_,
    // answers for addresses 1, 2 and 3.
    void SetUp() override { camera_ = start_camera({"--address", "1-3"}); }
};

TEST(AddressList, TheToolRefusesABadListWithExitTwoAndMakesNoLink)
{
    // One directory serves every list, so a link left behind by an earlier case would fail the
    // later ones as well.
    ScratchDir scratch;
    // In turn: numbers out of range at either end, an empty item, a range running backwards, an
    // address given twice (2 is also in 1-3), a word, and hexadecimal.
    for (const char *list : {"0", "129", "1,,2", "8-5", "2,1-3", "x", "0x10"}) {
        // Refused at once: a camera that ran instead is ended after 3 s.
        const Result r =
            run(tool({"camera", "--link", scratch / "camera", "--address", list}), "", 3000);
        EXPECT_EQ(r.status, 2) << list << ": " << r.out << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("--address"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(scratch / "camera")) << list;
    }
}

TEST_F(LinkedCamera, EachCameraKeepsItsOwnStateAndOthersAreIgnored)
{
    // The list leaves a gap at 3 and 4, and the frame for address 3 falls into it.
    auto cam = start_camera({"--address", "1,2,5-8"});
    EXPECT_NE(banner_.find("virtual cameras at addresses 1,2,5-8,"), std::string::npos) << banner_;
    // The addresses are interleaved: camera 2's second frame comes after frames for 3 and 7, so it
    // must find camera 2's own tilt still running.
    put_on_line(port(), line_bytes({make_frame(1, 0x18, 2, 3),      // camera 1: pan left, code 3
                                    make_frame(2, 0x18, 1, 7),      // camera 2: tilt up, code 7
                                    make_frame(3, 0x18, 3, 5),      // nobody at 3
                                    make_frame(7, 0x24, 1, 0),      // camera 7: zoom in
                                    make_frame(7, 0x1D, 0, 4),      // camera 7 stores preset 4
                                    make_frame(2, 0x28, 4, 0)}));   // camera 2's menu opens
    pause_ms(300);
    const Result r = cam->stop(SIGINT);
    ASSERT_EQ(r.status, 0) << r.out;
    // Cuts one camera's block out of the final report, or gives an empty string when it has no
    // heading. The 30 characters from "menu:" on are enough for its value: "menu:   closed" takes
    // 14.
    const auto state = [&](int address) {
        const std::string head = "final state of camera " + std::to_string(address) + " (";
        const size_t at = r.out.find(head);
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find("menu:", at) + 30 - at);
    };
    // Matching across the line break ties the frame count and the pan line to this camera's
    // heading.
    EXPECT_NE(state(1).find("(1 frame):\npan:    left at speed code 3"), std::string::npos) << r.out;
    EXPECT_NE(state(1).find("tilt:   stopped"), std::string::npos) << state(1);
    EXPECT_NE(state(1).find("zoom:   stopped"), std::string::npos) << state(1);
    EXPECT_NE(state(2).find("(2 frames):\npan:    stopped"), std::string::npos) << r.out;
    EXPECT_NE(state(2).find("tilt:   up at speed code 7"), std::string::npos) << state(2);
    EXPECT_NE(state(2).find("menu:   open"), std::string::npos) << state(2);
    EXPECT_NE(state(7).find("zoom:   in"), std::string::npos) << r.out;
    // Camera 7 was only zoomed, never panned or tilted, so the preset is stored at the origin.
    EXPECT_NE(state(7).find("presets: 4=(0.0, 0.0)"), std::string::npos) << state(7);
    EXPECT_NE(state(7).find("menu:   closed"), std::string::npos) << state(7);
    EXPECT_EQ(state(3), "") << "no camera at 3";
    EXPECT_NE(r.out.find("cameras 5,6,8: no frames, at rest"), std::string::npos) << r.out;
    // The last byte is the XOR of the five before it: 03 ^ 00 ^ 18 ^ 03 ^ 05 = 1D.
    EXPECT_NE(r.out.find("03 00 18 03 05 1D  CMD_DRIVE         for address 3, ignored"), std::string::npos) << r.out;
    // Six frames were written; the one for address 3 is counted apart from the five valid ones,
    // yet still gets a line in the list by address.
    EXPECT_NE(r.out.find("5 valid frames, 1 for other addresses, 0 bytes skipped\n"
                         "  address 1: 1 frame\n  address 2: 2 frames\n  address 3: 1 frame, ignored\n"
                         "  address 7: 2 frames\n"),
              std::string::npos)
        << r.out;

    // The log keeps the order of arrival, not of address, so camera 2 appears again at the end.
    std::vector<int> logged;
    for (const auto &l : read_camera_log(log()))
        logged.push_back(l.at("address").get<int>());
    EXPECT_EQ(logged, (std::vector<int>{1, 2, 3, 7, 7, 2})) << "every frame is logged, ignored ones too";
}

// Read as octal, 010 would be 8. Frames go to both 8 and 10, panning opposite ways, so the wrong
// reading would show in the ignored line as well as in the final state.
TEST_F(LinkedCamera, ALeadingZeroAddressIsDecimal)
{
    auto cam = start_camera({"--address", "010"});
    EXPECT_NE(banner_.find("virtual camera at address 10,"), std::string::npos) << banner_;
    put_on_line(port(), line_bytes({make_frame(8, 0x18, 3, 1), make_frame(10, 0x18, 2, 1)}));
    pause_ms(200);
    const Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("for address 8, ignored"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final state of camera 10 (1 frame):\npan:    left"), std::string::npos) << r.out;
}

TEST_F(CameraAtOne, FramesForAnotherAddressAreIgnored)
{
    // A scan is left running when the requests end, so nothing follows it.
    ASSERT_EQ(run(tool({"send", "--port", port(), "--address", "2", "move", "left", "scan", "3"})).status, 0);
    pause_ms(200);
    const auto log = camera_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("address").get<int>(), 2);
    EXPECT_EQ(log[1].at("address").get<int>(), 2);
    EXPECT_NE(camera_out_.find("for address 2, ignored"), std::string::npos) << camera_out_;
    // Had camera 1 taken either frame, its pan or its scan would still be running here, as no stop
    // was sent.
    EXPECT_NE(camera_out_.find("pan:    stopped"), std::string::npos) << camera_out_;
    EXPECT_NE(camera_out_.find("scan:   none"), std::string::npos) << camera_out_;
}

TEST_F(Bus, OneSessionDrivesEachCameraAndAnInterruptionStopsThemAll)
{
    Child child(tool({"run", "--port", port(), "--address", "1", "-"}));
    // Each address line redirects the commands after it, leaving three cameras busy in different
    // ways. The long wait keeps the session open for the signal.
    child.feed("move left\naddress 2\nscan 4\naddress 3\nzoom in\nwait 10s\n");
    // The wait is announced after the commands before it, so all three cameras have been driven
    // when SIGINT goes out.
    ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
    child.signal(SIGINT);
    // 130 is 128 + 2, the number of SIGINT. The 3 s limit is shorter than the script's 10 s wait,
    // so the signal has to cut that wait short.
    EXPECT_EQ(child.wait(3000), 130) << child.out << child.err;
    for (const char *line : {"> stop on SIGINT: camera 1 was left moving", "> stop on SIGINT: camera 2 was left scanning",
                             "> stop on SIGINT: camera 3's lens was left driving"})
        EXPECT_NE(child.out.find(line), std::string::npos) << line << "\n" << child.out;

    // The three commands in script order, then a whole stop sequence for each camera in turn. A
    // move left without a speed goes out with speed code 3.
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3)), hex_bytes(make_frame(2, 0x11, 1, 4)),
                                     hex_bytes(make_frame(3, 0x24, 1, 0))};
    for (int address : {1, 2, 3})
        for (const std::string &f : stop_frames(address))
            want.push_back(f);
    // Comparing the whole list also rules out extra frames and stop sequences that are mixed
    // together.
    EXPECT_EQ(logged_bytes(camera_log()), want);
    // Each camera took its own frames and was left still.
    for (int address : {1, 2, 3}) {
        const std::string head = "final state of camera " + std::to_string(address);
        const size_t at = camera_out_.find(head);
        // Must end the test here when the heading is absent, since substr throws on a start past
        // the end.
        ASSERT_NE(at, std::string::npos) << camera_out_;
        const std::string state = camera_out_.substr(at, camera_out_.find("menu:", at) - at);
        for (const char *still : {"pan:    stopped", "zoom:   stopped", "scan:   none"})
            EXPECT_NE(state.find(still), std::string::npos) << state;
        // One command and the five frames of the stop sequence.
        EXPECT_NE(state.find("(6 frames)"), std::string::npos) << state;
    }
}

} // namespace
