// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The site file: cameras and presets as the file lists them, a second
// camera on one address refused where it stands, and the names a person
// could take for a number or an option refused.
#include <string>

#include <gtest/gtest.h>

#include "ptz/input/site_file.h"

namespace {

TEST(SiteFile, CamerasAndPresetsComeInTheFilesOrder)
{
    const auto site = tavo::read_site("[camera.zulu]\naddress = 3\n"
                                      "[camera.zulu.preset]\ngate = 4\nbay = 1\n"
                                      "[camera.alpha]\naddress = 2\n");
    ASSERT_TRUE(site) << site.refusal().text;
    ASSERT_EQ(site->cameras.size(), 2u);
    EXPECT_EQ(site->cameras[0].name, "zulu");
    EXPECT_EQ(site->cameras[1].name, "alpha");
    ASSERT_EQ(site->cameras[0].presets.size(), 2u);
    EXPECT_EQ(site->cameras[0].presets[0].first, "gate");
    EXPECT_EQ(site->cameras[0].presets[1].first, "bay");
}

TEST(SiteFile, ASecondCameraOnOneAddressIsRefusedWhereItStands)
{
    const auto site = tavo::read_site("[camera.zulu]\naddress = 1\n[camera.alpha]\naddress = 1\n");
    ASSERT_FALSE(site);
    EXPECT_EQ(site.refusal().text, "line 4: camera.alpha.address: camera zulu has address 1 already");
}

TEST(SiteFile, ANameIsNoNumberAndNoOption)
{
    for (const char *name : {"12", "010", "0x10", "1e3", "-5", "-mast"}) {
        const auto site = tavo::read_site(std::string("[camera.") + name + "]\naddress = 1\n");
        ASSERT_FALSE(site) << name;
        EXPECT_NE(site.refusal().text.find(std::string("line 1: camera.") + name + ": a name must not"),
                  std::string::npos)
            << site.refusal().text;
        EXPECT_FALSE(tavo::is_site_name(name)) << name;
    }
    const auto preset = tavo::read_site("[camera.mast]\naddress = 1\npreset = { -1 = 4 }\n");
    ASSERT_FALSE(preset);
    EXPECT_NE(preset.refusal().text.find("camera.mast.preset.-1: a name must not start with -"), std::string::npos)
        << preset.refusal().text;
    for (const char *name : {"2nd-floor", "inf", "gate_2", "a-1"}) {
        const auto site = tavo::read_site(std::string("[camera.") + name + "]\naddress = 1\n");
        EXPECT_TRUE(site) << name << ": " << site.refusal().text;
        EXPECT_TRUE(tavo::is_site_name(name)) << name;
    }
}

} // namespace
