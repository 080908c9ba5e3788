// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The module's description of itself.
#include <cstring>
#include <vector>

#include "harness/module_fixture.h"

namespace {

// Checks the two calls by which the module describes itself: the exact bytes they write, that they
// stay inside the record, and that they leave binding, speed and line alone. Records are filled
// with a known pattern before the call, so a byte the module did not write still shows the pattern
// afterwards.
class Records : public harness::ModuleTest {};

TEST_F(Records, InfoWritesThreeStringsAndNothingElse)
{
    unsigned char record[128];
    std::memset(record, 0xAA, sizeof record);
    api.get_module_info(reinterpret_cast<module_info *>(record));

    EXPECT_EQ(std::memcmp(record, "P/T/Z Module", 13), 0);
    EXPECT_EQ(std::memcmp(record + 50, "1.00", 5), 0);
    EXPECT_EQ(std::memcmp(record + 60, "TAVO-CCTV", 10), 0);
    for (size_t i = 0; i < sizeof record; ++i) {
        // Each string is written with its terminator and no padding: 12 + 1 bytes at 0, 4 + 1 at
        // 50, 9 + 1 at 60. The rest of each field must keep its 0xAA, so a caller that wants clean
        // fields has to zero the record first.
        const bool written = i < 13 || (i >= 50 && i < 55) || (i >= 60 && i < 70);
        if (!written) {
            EXPECT_EQ(record[i], 0xAA) << "byte " << i;
        }
    }
}

TEST_F(Records, InfoThroughTheHeaderRecord)
{
    module_info info;
    std::memset(&info, 0, sizeof info);
    api.get_module_info(&info);
    EXPECT_STREQ(info.name, "P/T/Z Module");
    EXPECT_STREQ(info.version, "1.00");
    EXPECT_STREQ(info.protocol, "TAVO-CCTV");
}

// A config record with room after it, to see that nothing past 72 bytes is written.
struct PaddedConfig {
    module_config config;
    unsigned char after[24];
};

// Fills the record and the room after it, calls get, checks that the room is untouched and returns
// the record's bytes alone.
std::vector<unsigned char> config_bytes(void (*get)(module_config *), unsigned char fill)
{
    PaddedConfig record;
    std::memset(&record, fill, sizeof record);
    get(&record.config);
    for (unsigned char b : record.after)
        EXPECT_EQ(b, fill) << "written past the record";
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record.config);
    return std::vector<unsigned char>(bytes, bytes + sizeof record.config);
}

TEST_F(Records, ConfigIsTheSameEighteenLittleEndianWordsBoundOrNot)
{
    const int32_t expected[TAVO_CONFIG_WORDS] = {13, 48, 0, 4, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<unsigned char> unbound = config_bytes(api.get_module_config, 0x55);
    bind(7);
    // The second call uses another fill, so a byte left unwritten would differ between the two
    // copies.
    EXPECT_EQ(config_bytes(api.get_module_config, 0xCC), unbound);
    ASSERT_EQ(unbound.size(), 72u);
    for (int i = 0; i < TAVO_CONFIG_WORDS; ++i) {
        const unsigned char *w = unbound.data() + 4 * i;
        // Putting the word together byte by byte checks little-endian order whatever the host's
        // own order. The cast keeps the shift by 24 out of the sign bit.
        const uint32_t word = w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
        EXPECT_EQ(static_cast<int32_t>(word), expected[i]) << "word " << i;
    }
}

TEST_F(Records, NeitherCallTouchesTheContextOrTheLine)
{
    bind(3);
    api.set_speed(95);
    module_info info;
    module_config config;
    for (int i = 0; i < 3; ++i) {
        api.get_module_info(&info);
        api.get_module_config(&config);
    }
    EXPECT_EQ(trace(), "");
    api.set_move(TAVO_TILT_UP);
    // Address 3 and speed code 7, from set_speed(95), must both have survived the calls.
    EXPECT_EQ(trace(), harness::frame(3, 0x18, 1, 7));
}

TEST_F(Records, NullRecordIsIgnored)
{
    api.get_module_info(nullptr);
    api.get_module_config(nullptr);
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(stderr_text(), "");
}

} // namespace
