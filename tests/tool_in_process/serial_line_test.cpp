// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The camera line's set-up where a pseudo-terminal cannot show it: the
// settings made on a termios value (character size, parity, stop bits, raw
// mode, no flow control), and a refused set-up that must lift the hold it
// took.
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/module_loader.h"
#include "support/serial_line.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

module_config config_of_module()
{
    const auto module = tavo::LoadedModule::open(TAVO_MODULE_PATH);
    EXPECT_TRUE(module) << module.refusal().text;
    return module ? (*module)->config() : module_config{};
}

// Everything a terminal may be left with that the camera line must not have.
termios far_from_the_line()
{
    termios t{};
    t.c_iflag = BRKINT | ICRNL | INPCK | ISTRIP | IXON | IXOFF | IXANY | IGNCR | INLCR | PARMRK;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    t.c_lflag = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    return t;
}


TEST(LineSettings, TheModulesConfigRecordMakesEightDataBitsNoParityOneStopBitRaw)
{
    const module_config config = config_of_module();
    termios t = far_from_the_line();
    const auto made = tavo::make_line_settings(config, t);
    ASSERT_TRUE(made) << made.refusal().text;
    // The camera line: 9600 baud, 8 data bits, no parity, one stop bit.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), 0u) << "parity";
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "two stop bits";
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "hardware flow control";
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK | BRKINT), 0u) << "input translated";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output translated";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u) << "not raw";
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LineSettings, TheCharacterSizeAndSpeedComeFromTheRecordOrAreRefused)
{
    struct Case {
        int32_t speed, size;
        bool taken;
    };
    const Case cases[] = {
        {B9600, CS8, true}, {B4800, CS7, true}, {B19200, CS5, true}, {B9600, CS6, true},
        {B9600, 0x7fff0000, false}, // no such character size
        {0x7fff0000, CS8, false},   // no such speed
    };
    for (const Case &c : cases) {
        module_config config{};
        config.words[0] = c.speed;
        config.words[1] = c.size;
        termios t = far_from_the_line();
        const auto made = tavo::make_line_settings(config, t);
        EXPECT_EQ(static_cast<bool>(made), c.taken) << c.speed << " " << c.size;
        if (!c.taken) {
            if (!made) {
                EXPECT_EQ(made.refusal().kind, tavo::Refused::Unknown) << made.refusal().text;
                EXPECT_NE(made.refusal().text.find("unsupported line settings"), std::string::npos)
                    << made.refusal().text;
            }
            continue;
        }
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(c.size));
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(c.speed));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    }
}

TEST(LineSettings, ARefusedSetUpLiftsTheExclusiveHoldAndTheLock)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    module_config config = config_of_module();
    config.words[1] = 0x7fff0000; // a character size the line cannot have
    const auto port = tavo::open_port(far.path, config, tavo::PortOptions{});
    ASSERT_FALSE(port) << "opened as fd " << *port;
    EXPECT_EQ(port.refusal().kind, tavo::Refused::Unknown) << port.refusal().text;
    EXPECT_NE(port.refusal().text.find("refused the settings"), std::string::npos) << port.refusal().text;
    EXPECT_TRUE(not_exclusive(far.line)) << "after the refused set-up";
    const int other = open(far.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the refused set-up left the port locked";
    close(other);
    EXPECT_TRUE(far.as_found());
}

} // namespace
