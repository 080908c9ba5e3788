// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The sniffer: a live line decoded read-only, without taking it, counted per
// address, and the port given back as found.
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;


// Frames, bytes no camera takes, and a last frame, onto the wire at once.
void put_on_wire(int wire, const std::vector<tavo::FrameBytes> &frames, const std::vector<uint8_t> &junk,
                 const tavo::FrameBytes &last)
{
    std::vector<uint8_t> bytes = line_bytes(frames);
    bytes.insert(bytes.end(), junk.begin(), junk.end());
    bytes.insert(bytes.end(), last.begin(), last.end());
    ASSERT_EQ(write(wire, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST_F(LinkedCamera, DecodesALiveLineReadOnlyAndCountsOnExit)
{
    // The port as the recorder left it, far from the module's settings: the
    // sniffer must give it back so.
    PortFarFromModule port;
    ASSERT_TRUE(port.ready());
    const std::string sniff_log = scratch_ / "sniff.jsonl";
    Child sniff(tool({"sniff", "--port", port.path, "--address", "1", "--log", sniff_log}));
    EXPECT_NE(sniff.read_line().find("sniffing"), std::string::npos);
    sniff.read_line(); // column header

    // Another host holds the line exclusively: the sniffer does not need it.
    const int host = open(port.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    ASSERT_EQ(flock(host, LOCK_EX | LOCK_NB), 0);

    put_on_wire(port.wire, {make_frame(1, 0x18, 2, 3), make_frame(2, 0x13, 0, 0)}, {0xAA, 0x55, 0x01},
                make_frame(1, 0x28, 4, 0));
    pause_ms(300);

    const Result r = sniff.stop(SIGINT);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("2 valid frames, 1 for other addresses, 3 bytes skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6.25 ms  01 00 18 02 03 18  CMD_DRIVE"), std::string::npos) << "wire time per frame\n" << r.out;

    const auto log = read_camera_log(sniff_log);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].at("address").get<int>(), 2);
    EXPECT_EQ(log[2].at("skipped").get<int>(), 3);
    EXPECT_EQ(log[3].at("command").get<std::string>(), "CMD_MENU");

    // Nothing came back onto the line from the sniffer.
    fcntl(port.wire, F_SETFL, O_NONBLOCK);
    uint8_t echo[16];
    EXPECT_LT(read(port.wire, echo, sizeof echo), 1);
    close(host);
    EXPECT_TRUE(port.as_found()) << "line speed and discipline given back";
}

TEST(SnifferBus, WithoutAnAddressEveryAddressIsCountedApart)
{
    struct Case {
        std::vector<tavo::FrameBytes> frames;
        std::vector<uint8_t> junk;
        tavo::FrameBytes last;
        const char *summary;
    };
    const Case cases[] = {
        {{make_frame(1, 0x18, 2, 3), make_frame(2, 0x13, 0, 0), make_frame(2, 0x14, 0, 0)},
         {0xAA, 0x55},
         make_frame(3, 0x28, 4, 0),
         "4 valid frames, 0 for other addresses, 2 bytes skipped\n"
         "  address 1: 1 frame\n  address 2: 2 frames\n  address 3: 1 frame\n"},
        // One camera heard is counted by its address too; one of each is
        // counted in the singular.
        {{}, {0xAA}, make_frame(2, 0x13, 0, 0), "1 valid frame, 0 for other addresses, 1 byte skipped\n  address 2: 1 frame\n"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        PortFarFromModule port;
        ASSERT_TRUE(port.ready());
        Child sniff(tool({"sniff", "--port", port.path, "--log", scratch / "sniff.jsonl"}));
        EXPECT_NE(sniff.read_line().find("sniffing " + port.path + ", 9600 baud, 8 data bits, all addresses"),
                  std::string::npos);
        sniff.read_line(); // column header
        put_on_wire(port.wire, c.frames, c.junk, c.last);
        pause_ms(300);
        const Result r = sniff.stop(SIGINT);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("\n") + c.summary), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("final state"), std::string::npos) << "the sniffer keeps no camera state";
    }
}

} // namespace
