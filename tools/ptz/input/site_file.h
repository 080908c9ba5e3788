// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The site file (--site FILE), TOML: the cameras on a bus by name and their
// presets by name, so that a technician picks "mast" and "gate" rather
// than 1 and 7. Read whole and checked before anything is acquired, with
// the map file's kind of refusal: the line, the key, what it may be.
//
//   [camera.mast]        # a camera's name: letters, digits, - and _
//   address = 1          # its bus address, 1..128, once in the file
//
//   [camera.mast.preset] # its presets by name
//   gate = 1             # 0..255
//   car-park = 2
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ptz/input/requests.h"
#include "ptz/input/script_lines.h"
#include "support/refusal.h"

namespace tavo {

struct SiteCamera {
    std::string name;
    int address = 0;
    std::vector<std::pair<std::string, int>> presets; // in the file's order
    std::optional<int> preset_named(const std::string &name) const;
};

struct Site {
    std::vector<SiteCamera> cameras; // in the file's order
    const SiteCamera *camera_named(const std::string &name) const;
    const SiteCamera *camera_at(int address) const;
    // "mast (camera 1)", or "camera 1" for a camera the site does not name.
    std::string camera_label(int address) const;
};

inline constexpr size_t kSiteFileLimit = size_t{64} * 1024;
inline constexpr size_t kLongestSiteName = 32;

// A site file's text; a refusal "line N: KEY: what is wrong; what is allowed".
Expected<Site> read_site(const std::string &text);
// The file at path, at most kSiteFileLimit bytes; a refusal names the path.
Expected<Site> load_site(const std::string &path);

// Whether text is shaped as a site's name (a word of letters, digits, -
// and _, no - first, and no number), which only a site can tell the camera of.
bool is_site_name(const std::string &text);

// A camera given by its address or, with a site, its name.
Expected<int> site_address(const Site *site, const std::string &camera);

// What --site and --address give a subcommand that takes a site's names:
// the site, when a file is given, and the camera at the start.
struct SiteChoice {
    std::optional<Site> site;
    int address = 0; // none given: 0
    const Site *get() const { return site ? &*site : nullptr; }
};
// The file at site_path read (none when empty) and camera looked up in it
// (none when empty); a refusal names --site or --address. A name without a
// site is refused, naming --site.
Expected<SiteChoice> choose_camera(const std::string &site_path, const std::string &camera);

// Requests read with a site's names in them: "address mast", and "preset go
// gate" for a preset of the camera addressed last (the one at the start
// until an address request moves it). Without a site, the plain grammar.
class SiteRequests {
public:
    SiteRequests(const Site *site, int camera) : site_(site), camera_(camera) {}
    Expected<Request> parse(const std::string &text);
    // As read_script_line(), names and all.
    ScriptLine read_line(const LineCutter::Line &line);
    int camera() const { return camera_; }

private:
    const Site *site_;
    int camera_;
};

} // namespace tavo
