// The bench's frame decoder: framing by check byte, resynchronisation, and
// the virtual camera's handling of other addresses.
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/frame_decoder.h"
#include "ptz/camera/virtual_camera.h"

namespace {

using tavo::Decoded;
using tavo::FrameDecoder;

// "F:01 00 18 02 03 18" for a frame, "S:AA BB" for skipped bytes.
std::string render(const std::vector<Decoded> &items)
{
    std::string out;
    for (const Decoded &d : items) {
        // Each item adds at least its two-character tag, so an empty string means no item has been
        // written yet and the separator falls only between items.
        if (!out.empty())
            out += " | ";
        if (d.kind == Decoded::FrameItem)
            out += "F:" + tavo::hex_bytes(d.frame.bytes.data(), d.frame.bytes.size());
        else
            out += "S:" + tavo::hex_bytes(d.skipped.data(), d.skipped.size());
    }
    return out;
}

// Runs the bytes through a decoder of its own, so no leftover from one case reaches the next. With
// flush set, what is still waiting for more bytes comes out as skipped: a trailing 01 00 renders
// as "S:01 00".
std::string decode(std::vector<uint8_t> bytes, bool flush = true)
{
    FrameDecoder d;
    auto items = d.feed(bytes.data(), bytes.size());
    if (flush)
        for (auto &i : d.flush())
            items.push_back(i);
    // Each byte must end up in a frame or in a skipped run, once. The trailing partial case reads
    // 8 bytes: 6 framed and 2 skipped.
    EXPECT_EQ(d.bytes_framed() + d.bytes_skipped(), d.bytes_read());
    return render(items);
}

// One input and its expected rendering in the notation of render(); the label is printed when the
// case fails.
struct DecodeCase {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *expected;
};

TEST(FrameDecoder, CutsAndResynchronises)
{
    // In the valid frames the sixth byte is the XOR of the first five: 01^00^18^02^03 = 18. The
    // "byte 1 not zero" case has a matching check byte too (01^01^18^02^03 = 19), so only its
    // second byte can get it rejected.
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
    // No flush between the two reads: it would give up the three waiting bytes as skipped, and the
    // second half could no longer complete the frame.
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
    // Without this the loop below would pass on an empty list. It also shows that long garbage is
    // reported during feed(), before any flush.
    ASSERT_FALSE(items.empty());
    for (const Decoded &i : items)
        EXPECT_LE(i.skipped.size(), 256u);
    // The returned items are not needed; the call moves any remainder into the skipped count, so
    // that the total reaches 1000.
    d.flush();
    EXPECT_EQ(d.bytes_skipped(), 1000u);
}

TEST(VirtualCamera, FramesForOtherAddressesAreCountedNotObeyed)
{
    std::ostringstream out, log;
    // The session gets -1 as its first argument because the test hands it bytes directly through
    // consume(). The streams are declared first, so they outlive the session that writes to them.
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const auto mine = tavo::make_frame(1, 0x18, 3, 4);
    const auto theirs = tavo::make_frame(2, 0x18, 2, 7);
    camera.consume(theirs.data(), theirs.size());
    camera.consume(mine.data(), mine.size());
    // Two valid frames went in, but this count takes only the one for the camera's own address;
    // the other is counted separately.
    EXPECT_EQ(camera.counts().frames, 1u);
    EXPECT_EQ(camera.counts().other_address, 1u);
    EXPECT_EQ(camera.model().pan.motion, 1);
    EXPECT_EQ(camera.model().pan.speed_code, 4);
    EXPECT_NE(out.str().find("for address 2, ignored"), std::string::npos) << out.str();
    EXPECT_NE(log.str().find("\"address\":2"), std::string::npos) << "logged all the same";
}

TEST(VirtualCamera, LogLinesHaveExactlyTheirKeys)
{
    std::ostringstream out, log;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    // One stray byte, then a frame whose check byte holds (01^00^28^05^11 = 3D). The log gets two
    // lines, the skipped run first.
    const uint8_t bytes[] = {0xAA, 0x01, 0x00, 0x28, 0x05, 0x11, 0x3D};
    camera.consume(bytes, sizeof bytes);
    std::istringstream lines(log.str());
    std::string skipped, frame;
    std::getline(lines, skipped);
    std::getline(lines, frame);
    // t_ms and the wall-clock time vary; everything after them is fixed.
    EXPECT_EQ(skipped.substr(skipped.find(",\"bytes\"")), ",\"bytes\":\"AA\",\"valid\":false,\"skipped\":1}");
    // Data bytes are logged in decimal, so 0x11 appears as 17, while "bytes" keeps the hex.
    EXPECT_EQ(frame.substr(frame.find(",\"bytes\"")),
              ",\"bytes\":\"01 00 28 05 11 3D\",\"valid\":true,\"address\":1,\"command\":\"CMD_MENU\",\"data1\":5,"
              "\"data2\":17}");
    // t_ms first, then the time in UTC to the millisecond.
    const std::regex head(R"(^\{"t_ms":[0-9.]+,"time":"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z","bytes")");
    EXPECT_TRUE(std::regex_search(skipped, head)) << skipped;
    EXPECT_TRUE(std::regex_search(frame, head)) << frame;
}

TEST(VirtualCamera, PresetRecallReturnsTheStoredPosition)
{
    // The model takes its time in milliseconds as an argument, so three seconds of movement are
    // tested without waiting. At 20 deg/s, 1500 ms gives 30 degrees and 2000 ms gives 40.
    tavo::CameraModel camera;
    camera.apply({tavo::make_frame(1, 0x18, 3, 2)}, 0);     // pan right, code 2: 20 deg/s
    camera.apply({tavo::make_frame(1, 0x1D, 0, 7)}, 1500);  // store 7 at 30 deg
    camera.apply({tavo::make_frame(1, 0x13, 0, 0)}, 2000);  // halt at 40 deg
    EXPECT_NEAR(camera.pan.degrees, 40.0, 1e-6);
    // The pan has rested at 40 since the halt, so reading 30 straight after this call shows that a
    // recall takes effect at once, with no travel time.
    const std::string said = camera.apply({tavo::make_frame(1, 0x11, 0, 7)}, 3000);
    EXPECT_NEAR(camera.pan.degrees, 30.0, 1e-6);
    EXPECT_EQ(said, "recall preset 7: pan 30.0, tilt 0.0");
    EXPECT_EQ(camera.apply({tavo::make_frame(1, 0x11, 0, 8)}, 3000), "recall preset 8: not stored");
}

} // namespace
