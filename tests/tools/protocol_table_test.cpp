// The bench's protocol table: every command has a meaning, every meaning a
// description and a decode, and the frames it builds match the protocol's
// own examples, spelled here as literal hex.
#include <gtest/gtest.h>

#include "support/module_model.h"
#include "support/frame_decoder.h"
#include "support/protocol_table.h"

namespace {

using namespace tavo;

// Feeds one frame to a fresh decoder, so nothing carries over from an earlier call, and returns
// the frame that comes out. The checks are EXPECT because gtest's ASSERT macros need a void
// function. A failed decode therefore doesn't stop the caller, which goes on with whatever item
// came first, or with a default Frame.
Frame decode_one(const FrameBytes &bytes)
{
    FrameDecoder d;
    const auto items = d.feed(bytes.data(), bytes.size());
    EXPECT_EQ(items.size(), 1u);
    // An empty result is read as Skipped, so it fails this check instead of indexing items[0] out
    // of bounds.
    EXPECT_EQ(items.empty() ? Decoded::Skipped : items[0].kind, Decoded::FrameItem) << hex_bytes(bytes);
    return items.empty() ? Frame{} : items[0].frame;
}

TEST(ProtocolTable, EveryCommandHasMeaningsAndEveryMeaningDecodes)
{
    for (const protocol::CommandInfo &c : protocol::commands()) {
        // Adds one for each matching row, since a true comparison counts as 1. The two loops check
        // both directions: no command without a row here, no row without a command below.
        size_t meanings = 0;
        for (const protocol::Meaning &m : protocol::meanings())
            meanings += m.code == c.code;
        EXPECT_GT(meanings, 0u) << c.name;
    }
    for (const protocol::Meaning &m : protocol::meanings()) {
        ASSERT_NE(protocol::find_command(m.code), nullptr) << m.words;
        // Both ends of the row's range go through a whole frame and the decoder. A row that takes
        // a single value is simply tried twice. The ends are widened to int so that the arithmetic
        // further down can step past a byte.
        for (const int d2 : {int{m.data2_low}, int{m.data2_high}}) {
            const Frame f = decode_one(make_frame(1, m.code, m.data1, d2));
            const protocol::Reading r = f.reading();
            // This compares addresses, not contents: the reading must point at this very row of
            // the table. A row hidden behind an earlier one that takes the same values fails here.
            EXPECT_EQ(r.meaning, &m) << "the first row that fits is this one: " << m.words;
            EXPECT_TRUE(r.note.empty()) << r.note;
            // A "{}" still in the words would be a place where a value was never filled in.
            EXPECT_EQ(r.words.find("{}"), std::string::npos) << r.words;
            EXPECT_EQ(describe(f), r.words);
        }
        // Data 2 just outside what this meaning takes is flagged, unless
        // another row of the same command and data 1 takes it.
        for (const int d2 : {int{m.data2_low} - 1, int{m.data2_high} + 1}) {
            // One below 0 or above 255 can't be sent in a byte. Without this skip the cast below
            // would wrap it to the opposite end, 256 becoming 0, and test a value that may well be
            // legal.
            if (d2 < 0 || d2 > 255)
                continue;
            const protocol::Reading r = protocol::read(m.code, m.data1, static_cast<uint8_t>(d2));
            if (r.meaning == nullptr)
                EXPECT_FALSE(r.note.empty()) << m.words << " with data 2 = " << d2;
            else
                EXPECT_EQ(r.meaning->data1, m.data1);
        }
    }
}

TEST(ProtocolTable, DescribesTheProtocolsOwnExamples)
{
    struct Case {
        const char *hex;
        const char *words;
        const char *note; // "" when the frame is inside the protocol
    };
    const Case cases[] = {
        {"01 00 18 02 03 18", "drive pan left, speed code 3", ""},
        {"01 00 18 01 04 1C", "drive tilt up, speed code 4", ""},
        {"01 00 28 05 11 3D", "menu close", ""},
        {"01 00 28 05 00 2C", "menu key down-right", ""},
        {"01 00 28 06 00 2F", "menu key down-left", ""},
        {"01 00 28 FF 00 D6", "menu key release", ""},
        {"01 00 11 01 FF EE", "run scan 255", ""},
        {"80 00 13 00 00 93", "halt pan", ""},
        {"01 00 0B 0A 00 00", "prepare recall (1)", ""},
        {"01 00 1D 00 05 19", "store preset 5", ""},
        {"01 00 11 00 05 15", "recall preset 5", ""},
        {"01 00 24 01 00 24", "zoom in", ""},
        {"01 00 25 04 00 20", "focus stop", ""},
        {"01 00 23 05 00 27", "iris stop", ""},
        {"01 00 18 02 00 1B", "drive pan left, speed code 0", "data 2 = 0 is outside 1..7"},
        {"01 00 18 02 09 12", "drive pan left, speed code 9", "data 2 = 9 is outside 1..7"},
        {"01 00 11 01 10 01", "run scan 16", "data 2 = 16 is outside 0..6 and 255"},
        {"01 00 11 02 00 12", "recall a preset or run a scan", "data 1 = 2 is not defined for CMD_RUN"},
        {"01 00 99 00 00 98", "unknown command", "command code 153 is not in the protocol"},
    };
    for (const Case &c : cases) {
        FrameBytes bytes{};
        for (size_t i = 0; i < kFrameBytes; ++i)
            bytes[i] = static_cast<uint8_t>(std::stoi(std::string(c.hex).substr(3 * i, 2), nullptr, 16));
        const Frame f = decode_one(bytes);
        EXPECT_EQ(describe(f), c.words) << c.hex;
        EXPECT_EQ(f.reading().note, c.note) << c.hex;
    }
    EXPECT_EQ(decode_one(make_frame(1, 0x99, 0, 0)).command_name(), "code 0x99");
    EXPECT_FALSE(decode_one(make_frame(1, 0x99, 0, 0)).known());
}

TEST(ProtocolTable, StopSequenceAndRecallAsTheProtocolSpellsThem)
{
    std::string stop;
    for (const FrameBytes &f : stop_sequence(1))
        stop += hex_bytes(f) + " ";
    // Each frame is appended with a space after it, so the expected text ends in one as well.
    EXPECT_EQ(stop, "01 00 13 00 00 12 01 00 14 00 00 15 01 00 24 04 00 21 01 00 25 04 00 20 01 00 23 05 00 27 ");

    HostState host;
    host.fd = 3;
    host.address = 1;
    std::string recall;
    for (const FrameBytes &f : expected_frames(Call::PresetMove, 5, host))
        recall += hex_bytes(f) + " ";
    // Pan and tilt are halted first, then come the two prepare frames, and the recall itself is
    // last. Only that last frame carries the preset number, 5, in data 2.
    EXPECT_EQ(recall, "01 00 13 00 00 12 01 00 14 00 00 15 01 00 0B 0A 00 00 01 00 0C 0A 00 07 01 00 11 00 05 15 ");
}

TEST(ProtocolTable, CompareFramesNamesTheFirstDifference)
{
    const std::vector<FrameBytes> want = stop_sequence(1);
    EXPECT_EQ(compare_frames(want, want), "");
    std::vector<FrameBytes> heard = want;
    // Index 2 is the zoom stop, turned here into zoom in. The message counts from 1, hence frame 3
    // of 5.
    heard[2] = make_frame(1, 0x24, 1, 0);
    EXPECT_EQ(compare_frames(want, heard), "frame 3 of 5: expected [01 00 24 04 00 21], the camera heard "
                                           "[01 00 24 01 00 24] (zoom in); 5 heard in all");
    // Cutting to two frames drops the altered one as well, so what is left matches and the first
    // difference is the missing third frame.
    heard.resize(2);
    EXPECT_NE(compare_frames(want, heard).find("heard nothing more"), std::string::npos);
}

} // namespace
