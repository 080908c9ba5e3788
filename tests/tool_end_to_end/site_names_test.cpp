// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The site file's names in send, run and pad (--site FILE): --address NAME,
// the requests address NAME, preset go NAME and preset save NAME, and a
// pad's camera by name in its map, each made as the number it stands for;
// and every way a name can be wrong, refused before the port is touched.
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// mast's gate is preset 7; dome's gate is 3 and its porch 4.
const char kSite[] = "[camera.mast]\naddress = 1\n[camera.mast.preset]\ngate = 7\n\n"
                     "[camera.dome]\naddress = 2\n[camera.dome.preset]\ngate = 3\nporch = 4\n";
const std::vector<std::string> kByName = {"preset go gate", "address dome", "preset go gate", "preset save porch"};

std::vector<std::string> by_name_frames()
{
    std::vector<std::string> frames = preset_go_frames(1, 7);
    for (const std::string &f : preset_go_frames(2, 3))
        frames.push_back(f);
    frames.push_back(hex({tavo::make_frame(2, 0x1D, 0, 4)}).front());
    return frames;
}

class SiteNames : public CameraAtOne {
protected:
    void SetUp() override
    {
        CameraAtOne::SetUp();
        std::ofstream(scratch_ / "site.toml") << kSite;
        std::ofstream script(scratch_ / "by-name.txt");
        for (const std::string &r : kByName)
            script << r << "\n";
        std::ofstream(scratch_ / "bad-line.txt") << "preset go gate\naddress attic\n";
        std::ofstream(scratch_ / "bad-site.toml") << "[camera.mast]\naddress = 0\n";
        std::ofstream(scratch_ / "dome-pad.toml") << "[[pad]]\nname = \"no such pad\"\naddress = \"dome\"\n";
        std::ofstream(scratch_ / "attic-pad.toml") << "[[pad]]\nname = \"no such pad\"\naddress = \"attic\"\n";
    }
    // PORT, and each FILE.toml or FILE.txt, stand for the scratch's own.
    std::vector<std::string> args(std::vector<std::string> words) const
    {
        for (std::string &w : words)
            if (w == "PORT")
                w = port();
            else if (w.find(".toml") != std::string::npos || w.find(".txt") != std::string::npos)
                w = scratch_ / w;
        return words;
    }
};

// Each command with the names: the camera hears the numbers they stand for.
struct ByName {
    const char *name;
    std::vector<std::string> args;
    bool requests_follow; // the names as send's requests; else on run's input
};
// The cases printed by name: gtest's fallback prints the bytes, padding and all.
void PrintTo(const ByName &c, std::ostream *out) { *out << c.name; }

class MadeByName : public SiteNames, public ::testing::WithParamInterface<ByName> {};

TEST_P(MadeByName, AsTheNumbersTheyStandFor)
{
    std::vector<std::string> a = args(GetParam().args);
    std::string input;
    for (const std::string &r : kByName)
        if (GetParam().requests_follow)
            a.push_back(r);
        else
            input += r + "\n";
    const Result r = run(tool(a), input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ptz_preset_move(7) = 7"), std::string::npos) << r.out;
    EXPECT_EQ(logged_bytes(camera_log()), by_name_frames());
}

INSTANTIATE_TEST_SUITE_P(
    Site, MadeByName,
    ::testing::Values(ByName{"send", {"send", "--port", "PORT", "--site", "site.toml", "--address", "mast"}, true},
                      ByName{"send_by_number", {"send", "--port", "PORT", "--site", "site.toml", "--address", "1"}, true},
                      ByName{"run_file", {"run", "--port", "PORT", "--site", "site.toml", "--address", "mast", "by-name.txt"},
                             false},
                      ByName{"run_standard_input", {"run", "--port", "PORT", "--site", "site.toml", "--address", "mast"},
                             false}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// A pad's camera by name, from --address or its map: the session binds it.
struct PadByName {
    const char *name;
    std::vector<std::string> args;
};
void PrintTo(const PadByName &c, std::ostream *out) { *out << c.name; }

class PadBindsByName : public SiteNames, public ::testing::WithParamInterface<PadByName> {};

TEST_P(PadBindsByName, TheCameraTheNameStandsFor)
{
    Child pad(tool(args(GetParam().args)));
    EXPECT_TRUE(pad.wait_for("ptz_set_address(", 5000)) << pad.err;
    const Result r = pad.stop(SIGINT);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(pad.out.find(", 2) = 0"), std::string::npos) << pad.out;
}

INSTANTIATE_TEST_SUITE_P(
    Site, PadBindsByName,
    ::testing::Values(PadByName{"address", {"pad", "--port", "PORT", "--site", "site.toml", "--address", "dome"}},
                      PadByName{"map", {"pad", "--port", "PORT", "--site", "site.toml", "--map", "dome-pad.toml"}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(SiteNames, AWrongNameIsRefusedBeforeThePortIsTouched)
{
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string needs_site =
        "--address: address mast is not a number (a camera's name needs the site file that names it: --site FILE)";
    const Case cases[] = {
        {{"send", "--port", "PORT", "--address", "mast", "stop"}, needs_site},
        {{"run", "--port", "PORT", "--address", "mast", "by-name.txt"}, needs_site},
        {{"pad", "--port", "PORT", "--address", "mast"}, needs_site},
        {{"send", "--port", "PORT", "--site", "site.toml", "--address", "attic", "stop"},
         "--address: \"attic\" is no camera of the site, nor an address"},
        {{"send", "--port", "PORT", "--site", "site.toml", "--address", "mast", "preset go porch"},
         "bad request \"preset go porch\": \"porch\" is no preset of mast (camera 1), nor a number"},
        {{"send", "--port", "PORT", "--site", "site.toml", "--address", "mast", "address attic"},
         "bad request \"address attic\": \"attic\" is no camera of the site, nor an address"},
        {{"run", "--port", "PORT", "--site", "site.toml", "--address", "mast", "bad-line.txt"},
         "line 2: bad request \"address attic\": \"attic\" is no camera of the site, nor an address"},
        {{"send", "--port", "PORT", "--site", "missing.toml", "--address", "mast", "stop"},
         "--site: " + scratch_ / "missing.toml" + ": No such file or directory"},
        {{"send", "--port", "PORT", "--site", "bad-site.toml", "--address", "1", "stop"},
         "--site: " + scratch_ / "bad-site.toml" + ": line 2: camera.mast.address:"},
        {{"pad", "--port", "PORT", "--address", "1", "--map", "dome-pad.toml"},
         "pad[1].address: \"dome\" is a camera's name, and no --site is given"},
        {{"pad", "--port", "PORT", "--site", "site.toml", "--map", "attic-pad.toml"},
         "pad[1].address: \"attic\" is no camera of the site file"},
    };
    for (const Case &c : cases) {
        const Result r = run(tool(args(c.args)));
        EXPECT_EQ(r.status, 2) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << "wanted: " << c.said << "\n" << r.err;
        EXPECT_EQ(r.out, "") << "the port was bound: " << r.out;
    }
    EXPECT_TRUE(camera_log().empty());
}

} // namespace
