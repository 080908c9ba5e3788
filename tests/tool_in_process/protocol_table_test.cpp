// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The bench's protocol table: every command has a meaning, every meaning a
// description and a decode, and the frames it builds match the protocol's
// own examples, spelled here as literal hex.
#include <gtest/gtest.h>

#include "support/module_model.h"
#include "support/frame_decoder.h"
#include "support/protocol_table.h"

namespace {

using namespace tavo;

// Uses EXPECT, not ASSERT, because ASSERT returns without a value and so cannot be used in a
// function that returns a Frame. After a failure the caller still gets a frame: a default one if
// nothing was decoded, otherwise the first item's.
Frame decode_one(const FrameBytes &bytes)
{
    FrameDecoder d;
    const auto items = d.feed(bytes.data(), bytes.size());
    EXPECT_EQ(items.size(), 1u);
    // The empty check comes first because items[0] on an empty vector is undefined behaviour.
    // Decoded::Skipped then takes its place, so the comparison fails with the bytes in the
    // message.
    EXPECT_EQ(items.empty() ? Decoded::Skipped : items[0].kind, Decoded::FrameItem) << hex_bytes(bytes);
    return items.empty() ? Frame{} : items[0].frame;
}

// A frame spelled "01 00 18 02 03 18".
FrameBytes bytes_of(const std::string &hex)
{
    // Byte i starts at character 3 * i, two digits and a space: in "01 00 18 02 03 18" byte 5 is
    // read from character 15. A string with too few bytes throws from substr or stoi instead of
    // giving a partial frame.
    FrameBytes bytes{};
    for (size_t i = 0; i < kFrameBytes; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(3 * i, 2), nullptr, 16));
    return bytes;
}

TEST(ProtocolTable, EveryCommandHasMeaningsAndEveryMeaningDecodes)
{
    for (const protocol::CommandInfo &c : protocol::commands()) {
        size_t meanings = 0;
        // The comparison adds 1 for a matching row and 0 otherwise, so the sum is the number of
        // rows for this command.
        for (const protocol::Meaning &m : protocol::meanings())
            meanings += m.code == c.code;
        EXPECT_GT(meanings, 0u) << c.name;
    }
    for (const protocol::Meaning &m : protocol::meanings()) {
        // The reverse of the loop above: a row whose code belongs to no command ends the test
        // here.
        ASSERT_NE(protocol::find_command(m.code), nullptr) << m.words;
        for (const int d2 : {int{m.data2_low}, int{m.data2_high}}) {
            // The row goes through make_frame and the decoder before it is read, so a fault in
            // either shows up here as well as one in the table.
            const Frame f = decode_one(make_frame(1, m.code, m.data1, d2));
            const protocol::Reading r = f.reading();
            // Compares addresses, not contents, so the reading must point into the table that
            // meanings() returns. A row that another row hides at either end of its range fails
            // here.
            EXPECT_EQ(r.meaning, &m) << "the first row that fits is this one: " << m.words;
            EXPECT_TRUE(r.note.empty()) << r.note;
            EXPECT_EQ(r.words.find("{}"), std::string::npos) << r.words;
            EXPECT_EQ(describe(f), r.words);
        }
        // Data 2 just outside what this meaning takes is flagged, unless
        // another row of the same command and data 1 takes it.
        for (const int d2 : {int{m.data2_low} - 1, int{m.data2_high} + 1}) {
            // Without this skip the cast to uint8_t would wrap: -1 becomes 255 and 256 becomes 0,
            // which for a row taking 0..255 are values inside its range.
            if (d2 < 0 || d2 > 255)
                continue;
            const protocol::Reading r = protocol::read(m.code, m.data1, static_cast<uint8_t>(d2));
            // With no meaning, the note is the only sign that the value was refused, so it must be
            // there. With one, the row must at least belong to the same data 1.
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
    // The sixth byte is the XOR of the first five, so a row that is edited needs it worked out
    // again: 01 ^ 00 ^ 18 ^ 02 ^ 03 = 18. The bytes are hex while words and notes count in
    // decimal, so data 2 of 10 reads as scan 16. A data 2 out of range keeps its meaning's words,
    // an undefined data 1 falls back to the command's description, and an unknown code gets a
    // fixed phrase.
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
        const Frame f = decode_one(bytes_of(c.hex));
        EXPECT_EQ(describe(f), c.words) << c.hex;
        EXPECT_EQ(f.reading().note, c.note) << c.hex;
    }
    // The fallback name gives the code in hex, while the note for the same code gives it in
    // decimal, 153.
    EXPECT_EQ(decode_one(make_frame(1, 0x99, 0, 0)).command_name(), "code 0x99");
    EXPECT_FALSE(decode_one(make_frame(1, 0x99, 0, 0)).known());
}

// Every meaning of the protocol with the data 2 it takes, as literal
// numbers: both ends are inside the protocol, one past either end (within a
// byte, and where no other meaning takes it) is flagged.
TEST(ProtocolTable, EachMeaningTakesItsDataRangeToBothEnds)
{
    struct Range {
        uint8_t code, data1;
        int low, high;
        const char *words_at_high;
    };
    // The limits are written out here because the first test takes them from the table itself and
    // would accept a wrong limit there. A command and data 1 with two separate ranges has two
    // rows, as 0x11 with 1 does for 0..6 and 255.
    const Range ranges[] = {
        {0x0B, 10, 0, 0, "prepare recall (1)"},
        {0x0C, 10, 0, 0, "prepare recall (2)"},
        {0x11, 0, 0, 255, "recall preset 255"},
        {0x11, 1, 0, 6, "run scan 6"},
        {0x11, 1, 255, 255, "run scan 255"},
        {0x1D, 0, 0, 255, "store preset 255"},
        {0x13, 0, 0, 0, "halt pan"},
        {0x14, 0, 0, 0, "halt tilt"},
        {0x18, 2, 1, 7, "drive pan left, speed code 7"},
        {0x18, 3, 1, 7, "drive pan right, speed code 7"},
        {0x18, 1, 1, 7, "drive tilt up, speed code 7"},
        {0x18, 0, 1, 7, "drive tilt down, speed code 7"},
        {0x28, 5, 17, 17, "menu close"},
        {0x28, 5, 0, 0, "menu key down-right"},
        {0x28, 255, 0, 0, "menu key release"},
    };
    for (const Range &r : ranges) {
        for (const int d2 : {r.low, r.high}) {
            const protocol::Reading read = protocol::read(r.code, r.data1, static_cast<uint8_t>(d2));
            EXPECT_NE(read.meaning, nullptr) << hex_bytes(make_frame(1, r.code, r.data1, d2));
            EXPECT_EQ(read.note, "") << hex_bytes(make_frame(1, r.code, r.data1, d2)) << " is inside the protocol";
        }
        // The words are compared at the high end only; the low end is checked for a meaning and an
        // empty note.
        EXPECT_EQ(protocol::read(r.code, r.data1, static_cast<uint8_t>(r.high)).words, r.words_at_high);
    }
    // Just outside, where nothing else takes the value.
    const Range outside[] = {{0x11, 1, 7, 254, ""}, {0x18, 2, 0, 8, ""}, {0x28, 5, 1, 16, ""}, {0x13, 0, 1, 1, ""}};
    // In this table low and high are two refused values, not the ends of a range. For 0x11 with
    // data 1 = 1, 7 and 254 are the edges of the gap between 6 and 255; for 0x18, 0 and 8 lie on
    // either side of 1..7.
    for (const Range &r : outside)
        for (const int d2 : {r.low, r.high})
            EXPECT_NE(protocol::read(r.code, r.data1, static_cast<uint8_t>(d2)).note, "")
                << hex_bytes(make_frame(1, r.code, r.data1, d2)) << " is outside the protocol";
}

// Each lens frame is named for its own lens: the command, what it drives,
// the words, and the part of the camera it reads as.
TEST(ProtocolTable, EachLensFrameIsNamedForItsLens)
{
    struct Lens {
        const char *hex;
        const char *command, *function, *words;
        protocol::Part part;
    };
    // The same data 1 means different things from lens to lens: 1 is zoom in but focus far, and
    // stop is 4 for zoom and focus but 5 for iris.
    const Lens lenses[] = {
        {"01 00 24 01 00 24", "CMD_LENS_1", "zoom", "zoom in", protocol::Part::Zoom},
        {"01 00 24 00 00 25", "CMD_LENS_1", "zoom", "zoom out", protocol::Part::Zoom},
        {"01 00 24 04 00 21", "CMD_LENS_1", "zoom", "zoom stop", protocol::Part::Zoom},
        {"01 00 25 00 00 24", "CMD_LENS_2", "focus", "focus near", protocol::Part::Focus},
        {"01 00 25 01 00 25", "CMD_LENS_2", "focus", "focus far", protocol::Part::Focus},
        {"01 00 25 04 00 20", "CMD_LENS_2", "focus", "focus stop", protocol::Part::Focus},
        {"01 00 23 03 00 21", "CMD_LENS_3", "iris", "iris open", protocol::Part::Iris},
        {"01 00 23 02 00 20", "CMD_LENS_3", "iris", "iris close", protocol::Part::Iris},
        {"01 00 23 05 00 27", "CMD_LENS_3", "iris", "iris stop", protocol::Part::Iris},
    };
    for (const Lens &l : lenses) {
        const Frame f = decode_one(bytes_of(l.hex));
        EXPECT_EQ(f.command_name(), l.command) << l.hex;
        // ASSERT because the next line dereferences the pointer; the check on meaning below guards
        // its part in the same way.
        ASSERT_NE(protocol::find_command(f.command()), nullptr) << l.hex;
        EXPECT_STREQ(protocol::find_command(f.command())->function, l.function) << l.hex;
        EXPECT_EQ(describe(f), l.words) << l.hex;
        ASSERT_NE(f.reading().meaning, nullptr) << l.hex;
        EXPECT_EQ(f.reading().meaning->part, l.part) << l.hex;
        // A data 1 the lens does not define still names the lens.
        const Frame odd{make_frame(1, f.command(), 7, 0)};
        // None of the lens rows above uses data 1 = 7, so only the lens's function is left to
        // describe the frame, and the note carries the command's name.
        EXPECT_EQ(describe(odd), l.function) << hex_bytes(odd.bytes);
        EXPECT_EQ(odd.reading().note, std::string("data 1 = 7 is not defined for ") + l.command);
    }
}

TEST(ProtocolTable, StopSequenceAndRecallAsTheProtocolSpellsThem)
{
    std::string stop;
    for (const FrameBytes &f : stop_sequence(1))
        stop += hex_bytes(f) + " ";
    // The loop puts a space after each frame, the last included, so the expected text must end in
    // one too.
    EXPECT_EQ(stop, "01 00 13 00 00 12 01 00 14 00 00 15 01 00 24 04 00 21 01 00 25 04 00 20 01 00 23 05 00 27 ");

    HostState host;
    host.fd = 3;
    host.address = 1;
    std::string recall;
    for (const FrameBytes &f : expected_frames(Call::PresetMove, 5, host))
        recall += hex_bytes(f) + " ";
    // A recall begins with the same two halts as a stop but sends no lens stops; two prepare
    // frames follow, and the preset number is data 2 of the last frame.
    EXPECT_EQ(recall, "01 00 13 00 00 12 01 00 14 00 00 15 01 00 0B 0A 00 00 01 00 0C 0A 00 07 01 00 11 00 05 15 ");
}

TEST(ProtocolTable, CompareFramesNamesTheFirstDifference)
{
    const std::vector<FrameBytes> want = stop_sequence(1);
    EXPECT_EQ(compare_frames(want, want), "");
    std::vector<FrameBytes> heard = want;
    heard[2] = make_frame(1, 0x24, 1, 0);
    // Frames are counted from 1 in the message, so index 2 is frame 3. Changing data 1 from 4 to 1
    // also changes the last byte, from 21 to 24.
    EXPECT_EQ(compare_frames(want, heard), "frame 3 of 5: expected [01 00 24 04 00 21], the camera heard "
                                           "[01 00 24 01 00 24] (zoom in); 5 heard in all");
    // Cutting to two frames drops the altered one, so what is left matches and the only difference
    // is that the list ends early.
    heard.resize(2);
    EXPECT_NE(compare_frames(want, heard).find("heard nothing more"), std::string::npos);
}

} // namespace
