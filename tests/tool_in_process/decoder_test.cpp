// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The bench's frame decoder: framing by check byte, resynchronisation, the
// time a run of skipped bytes carries, and what the virtual camera shows and
// logs of frames outside the protocol.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;

using tavo::Decoded;
using tavo::FrameDecoder;

// "F:01 00 18 02 03 18" for a frame, "S:AA BB" for skipped bytes.
std::string render(const std::vector<Decoded> &items)
{
    std::string out;
    for (const Decoded &d : items) {
        if (!out.empty())
            out += " | ";
        if (d.kind == Decoded::FrameItem)
            out += "F:" + tavo::hex_bytes(d.frame.bytes.data(), d.frame.bytes.size());
        else
            out += "S:" + tavo::hex_bytes(d.skipped.data(), d.skipped.size());
    }
    return out;
}

std::string decode(std::vector<uint8_t> bytes, bool flush = true)
{
    FrameDecoder d;
    auto items = d.feed(bytes.data(), bytes.size());
    if (flush)
        for (auto &i : d.flush())
            items.push_back(i);
    EXPECT_EQ(d.bytes_framed() + d.bytes_skipped(), d.bytes_read());
    return render(items);
}

struct DecodeCase {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *expected;
};

// A log line's field as JSON text, "" when it has none.
std::string field(const nlohmann::json &line, const char *key) { return line.contains(key) ? line.at(key).dump() : ""; }

// The decoder in the camera's output and log.

TEST(FrameDecoder, CutsAndResynchronises)
{
    const DecodeCase cases[] = {
        {"one frame", {0x01, 0x00, 0x18, 0x02, 0x03, 0x18}, "F:01 00 18 02 03 18"},
        {"zero check byte", {0x01, 0x00, 0x0B, 0x0A, 0x00, 0x00}, "F:01 00 0B 0A 00 00"},
        {"back to back", {0x01, 0x00, 0x24, 0x01, 0x00, 0x24, 0x01, 0x00, 0x25, 0x00, 0x00, 0x24},
         "F:01 00 24 01 00 24 | F:01 00 25 00 00 24"},
        {"garbage first", {0xFF, 0x13, 0x01, 0x00, 0x18, 0x02, 0x03, 0x18}, "S:FF 13 | F:01 00 18 02 03 18"},
        {"torn frame then a whole one", {0x01, 0x00, 0x13, 0x01, 0x00, 0x18, 0x02, 0x03, 0x18},
         "S:01 00 13 | F:01 00 18 02 03 18"},
        // The first half of a frame and the second half of another can make a
        // frame of their own; the decoder takes it, as a camera would.
        {"torn frames that happen to check", {0x01, 0x00, 0x18, 0x01, 0x00, 0x18, 0x02, 0x03, 0x18},
         "F:01 00 18 01 00 18 | S:02 03 18"},
        {"bad check byte", {0x01, 0x00, 0x18, 0x02, 0x03, 0x19}, "S:01 00 18 02 03 19"},
        {"bad check byte then a frame", {0x01, 0x00, 0x18, 0x02, 0x03, 0x19, 0x01, 0x00, 0x11, 0x01, 0xFF, 0xEE},
         "S:01 00 18 02 03 19 | F:01 00 11 01 FF EE"},
        {"byte 1 not zero", {0x01, 0x01, 0x18, 0x02, 0x03, 0x19}, "S:01 01 18 02 03 19"},
        // A camera checks the frame, not the command: an unknown one is a frame.
        {"unknown command", {0x01, 0x00, 0x77, 0x00, 0x00, 0x76}, "F:01 00 77 00 00 76"},
        {"trailing partial frame", {0x01, 0x00, 0x13, 0x00, 0x00, 0x12, 0x01, 0x00}, "F:01 00 13 00 00 12 | S:01 00"},
        {"nothing", {}, ""},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(decode(c.bytes), c.expected) << c.what;
}

TEST(FrameDecoder, FrameSplitAcrossReadsIsJoined)
{
    FrameDecoder d;
    const uint8_t first[] = {0x01, 0x00, 0x18};
    const uint8_t second[] = {0x02, 0x03, 0x18};
    EXPECT_EQ(render(d.feed(first, sizeof first)), "");
    EXPECT_EQ(d.pending(), 3u);
    EXPECT_EQ(render(d.feed(second, sizeof second)), "F:01 00 18 02 03 18");
    EXPECT_EQ(d.pending(), 0u);
}

TEST(FrameDecoder, LongGarbageIsReportedInBoundedRuns)
{
    std::vector<uint8_t> noise(1000, 0x55);
    FrameDecoder d;
    const auto items = d.feed(noise.data(), noise.size());
    ASSERT_FALSE(items.empty());
    for (const Decoded &i : items)
        EXPECT_LE(i.skipped.size(), 256u);
    d.flush();
    EXPECT_EQ(d.bytes_skipped(), 1000u);
}

TEST(SkippedBytes, CarryTheTimeTheirFirstByteArrived)
{
    // Fed at known times, flushed long after: the run keeps its first byte's time.
    struct Case {
        const char *what;
        std::vector<std::pair<std::vector<uint8_t>, double>> feeds;
        double skipped_at;
    };
    const Case cases[] = {
        {"a partial frame alone", {{{0x01, 0x00, 0x18}, 1000}}, 1000},
        {"garbage, then a partial frame later", {{{0xAA}, 1000}, {{0x01, 0x00}, 1300}}, 1000},
        {"a partial frame across two reads", {{{0x01, 0x00}, 2000}, {{0x18, 0x02}, 2050}}, 2000},
        // Bytes of a later read push the earlier ones out as skipped, and
        // are left as the partial frame: one run, from the first byte.
        {"garbage pushed out by a later read", {{{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 1000},
                                                 {{0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 1300}}, 1000},
    };
    for (const Case &c : cases) {
        tavo::FrameDecoder d;
        for (const auto &f : c.feeds)
            EXPECT_TRUE(d.feed(f.first.data(), f.first.size(), f.second).empty()) << c.what;
        const auto out = d.flush();
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].kind, tavo::Decoded::Skipped);
        EXPECT_EQ(out[0].t_ms, c.skipped_at) << c.what;
    }
}

TEST_F(LinkedCamera, UnknownCommandsAndDataOutsideTheProtocolAreFramesWithANote)
{
    auto cam = start_camera({});
    put_on_line(port(), line_bytes({make_frame(1, 0x99, 0, 0),   // 01 00 99 00 00 98
                                    make_frame(1, 0x18, 2, 0),   // drive at speed code 0
                                    make_frame(1, 0x18, 3, 9),   // drive at speed code 9
                                    make_frame(1, 0x11, 1, 16),  // scan 16
                                    make_frame(1, 0x11, 2, 2),   // run with data 1 = 2
                                    make_frame(1, 0x28, 9, 0)}));
    pause_ms(300);
    const Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("01 00 99 00 00 98  code 0x99         unknown command [command code 153 is not in the protocol]"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("  skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6 valid frames, 0 for other addresses, 0 bytes skipped"), std::string::npos) << r.out;
    for (const char *flagged : {"drive pan left, speed code 0 [data 2 = 0 is outside 1..7]",
                                "drive pan right, speed code 9 [data 2 = 9 is outside 1..7]",
                                "run scan 16 [data 2 = 16 is outside 0..6 and 255]",
                                "recall a preset or run a scan [data 1 = 2 is not defined for CMD_RUN]",
                                "camera menu [data 1 = 9 is not defined for CMD_MENU]"})
        EXPECT_NE(r.out.find(std::string("  ") + flagged + "\n"), std::string::npos) << flagged << "\n" << r.out;
    EXPECT_NE(r.out.find("pan:    stopped"), std::string::npos) << "nothing outside the protocol is obeyed\n" << r.out;
    EXPECT_NE(r.out.find("scan:   none"), std::string::npos) << r.out;

    const auto logged = read_camera_log(log());
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[0].at("bytes"), "01 00 99 00 00 98");
    EXPECT_EQ(logged[0].at("valid"), true);
    EXPECT_EQ(field(logged[0], "known"), "false") << logged[0].dump();
    EXPECT_EQ(logged[0].at("command"), "code 0x99");
    for (size_t i = 1; i < logged.size(); ++i) {
        EXPECT_FALSE(logged[i].contains("known")) << logged[i].dump();
        EXPECT_GT(field(logged[i], "note").size(), 10u) << logged[i].dump();
    }
    EXPECT_EQ(field(logged[3], "note"), "\"data 2 = 16 is outside 0..6 and 255\"");
}

TEST_F(LinkedCamera, SkippedBytesAfterAQuietGapCarryTheirArrivalTime)
{
    auto cam = start_camera({});
    put_on_line(port(), line_bytes({make_frame(1, 0x24, 1, 0)}));
    pause_ms(300);
    put_on_line(port(), {0xAA, 0x55});
    pause_ms(300);
    put_on_line(port(), line_bytes({make_frame(1, 0x24, 4, 0)}));
    pause_ms(200);
    const Result r = cam->stop(SIGINT);
    const auto logged = read_camera_log(log());
    ASSERT_EQ(logged.size(), 3u) << r.out;
    ASSERT_EQ(logged[1].at("skipped"), 2) << logged[1].dump();
    const double before = logged[0].at("t_ms"), skipped = logged[1].at("t_ms"), after = logged[2].at("t_ms");
    // The camera drops them 100 ms after they arrive: stamped then, they
    // would look 100 ms later than they were.
    EXPECT_NEAR(skipped - before, 300, 60) << r.out;
    EXPECT_NEAR(after - skipped, 300, 60) << r.out;
    EXPECT_NE(r.out.find("AA 55  skipped 2 bytes"), std::string::npos) << r.out;
}

} // namespace
