// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// tavo-ptz pad from the outside, where no input device is needed: what its
// arguments can refuse is refused before the port is touched, and with no
// pad plugged in it holds the port as a session does and ends as one. The
// pads themselves are driven on devices of the test's own in
// tool_in_process/pads_test.cpp, and on the booted guest (tests/target/),
// whose kernel has evdev and uinput.
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {

using namespace tooltest;


TEST(PadArguments, RefusedBeforeThePortIsOpened)
{
    ScratchDir dir;
    std::ofstream(dir / "bad.toml") << "[[pad]]\nname = \"x\"\ncolour = 3\n";
    std::ofstream(dir / "no-address.toml") << "[[pad]]\nname = \"x\"\n";
    // The port does not exist: a refusal that names the map file shows the
    // file was read, and refused, first.
    const std::string no_port = dir / "no-such-port";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"pad"}, "pad: --port is required (or --list, --show)"},
        {{"pad", "--port", no_port}, "pad: --address is required without a --map that names each pad's camera"},
        {{"pad", "--list", "--port", no_port}, "--port excludes --list"},
        {{"pad", "--show", "--address", "2"}, "--address excludes --show"},
        {{"pad", "--port", no_port, "--address", "0"}, "address 0 is not in 1..128"},
        {{"pad", "--port", no_port, "--address", "1", "--map", dir / "bad.toml"},
         dir / "bad.toml" + ": line 3: pad[1].colour: unknown key"},
        {{"pad", "--port", no_port, "--map", dir / "no-address.toml"},
         dir / "no-address.toml" + ": line 1: pad[1] names no address, and no --address is given"},
        {{"pad", "--port", no_port, "--address", "1", "--map", dir / "missing.toml"},
         dir / "missing.toml" + ": No such file or directory"},
        // A device path that is not there, outside /dev/input: plugging a pad
        // in never makes it, so it is not waited for.
        {{"pad", "--port", no_port, "--address", "1", "--device", dir / "no-such-pad"},
         "tavo-ptz: --device " + dir / "no-such-pad" +
             ": No such file or directory (a pad plugged in makes its node in /dev/input, and only a path there is "
             "waited for)\n"},
        {{"pad", "--port", no_port, "--address", "1", "--device", "/dev/input/../no-such-pad"},
         "--device /dev/input/../no-such-pad: No such file or directory"},
    };
    for (const Case &c : cases) {
        const Result r = run(tool(c.args));
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << "wanted: " << c.said << "\n" << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CameraAtOne, WithNoPadItWaitsHoldingThePortAndEndsAsASession)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        Child child(tool({"pad", "--port", port(), "--address", "1"}));
        ASSERT_TRUE(child.wait_for("ptz_set_address(")) << child.out << child.err;
        const Result r = child.stop(sig);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_NE(child.err.find("no pad yet: waiting for one to be plugged in"), std::string::npos) << child.err;
    }
    // A device path in /dev/input that is not there yet is waited for: a
    // pad plugged in makes it.
    for (const char *device : {"/dev/input/event-no-such", "/dev/input/by-id/no-such-pad-event-joystick"}) {
        Child waiting(tool({"pad", "--port", port(), "--address", "1", "--device", device}));
        ASSERT_TRUE(waiting.wait_for("ptz_set_address(")) << device << "\n" << waiting.out << waiting.err;
        EXPECT_EQ(waiting.stop(SIGTERM).status, 128 + SIGTERM) << waiting.err;
        EXPECT_NE(waiting.err.find("no pad yet: waiting for one to be plugged in"), std::string::npos) << waiting.err;
    }
    // Without --address, the camera the map file names is the one bound.
    const std::string map = scratch_ / "pads.toml";
    std::ofstream(map) << "[[pad]]\naddress = 7\n";
    Child mapped(tool({"pad", "--port", port(), "--map", map}));
    ASSERT_TRUE(mapped.wait_for("ptz_set_address(")) << mapped.out << mapped.err;
    EXPECT_EQ(mapped.stop(SIGTERM).status, 128 + SIGTERM) << mapped.err;
    EXPECT_NE(mapped.out.find(", 7) = 0  ["), std::string::npos) << mapped.out;
    // Nothing was set moving, so nothing was sent.
    EXPECT_EQ(frames(), std::vector<std::string>{});
    EXPECT_NE(camera_out_.find("0 valid frames, 0 for other addresses, 0 bytes skipped\nfinal state of camera 1 (0 frames):\n"),
              std::string::npos)
        << camera_out_;
}

} // namespace
