// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/site_file.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ptz/input/bounded_file.h"
#include "ptz/input/numbers.h"
#include "ptz/input/toml_reading.h"
#include "support/host_ranges.h"

namespace tavo {

namespace {

// What a number reader would take whole, with a digit first: 12, 010,
// 0x10, 1e3. (A word such as inf or nan is a name: no address or preset
// is written so.)
bool reads_as_number(const std::string &text)
{
    // Needed because strtod also takes leading spaces, a sign, inf and nan.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    (void)std::strtod(text.c_str(), &end); // only where it stopped matters
    // The whole text must be consumed: 1e3 is a number, while 12ab stops at the a and stays usable
    // as a name.
    return end != nullptr && *end == '\0';
}

// A table's entries in the file's order, which toml++ does not keep (it
// sorts them by key): of two cameras with one address the second in the
// file is refused, and the page lists cameras and presets as written.
std::vector<std::pair<const toml::key *, const toml::node *>> in_file_order(const toml::table &table)
{
    // The pointers lead into the table, which must outlive the returned list.
    std::vector<std::pair<const toml::key *, const toml::node *>> entries;
    for (const auto &[key, node] : table)
        entries.emplace_back(&key, &node);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // Column decides between keys on one line, as in an inline table.
        const auto &x = a.first->source().begin, &y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

} // namespace

bool is_site_name(const std::string &text)
{
    const auto part = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    // The emptiness test comes first because text[0] is read later. So gate-2 passes, while -gate
    // and 0x10 do not.
    return !text.empty() && text.size() <= kLongestSiteName && std::all_of(text.begin(), text.end(), part) &&
           text[0] != '-' && !reads_as_number(text);
}

namespace {

using namespace toml_reading;

// A name a person types on a line of words and the page shows: no space,
// nothing a shell or the request grammar would read as something else (a
// - first is an option's), and no number, which would be an address or a
// preset number.
Checked check_name(const toml::key &key, const std::string &path)
{
    const std::string name(key.str());
    // is_site_name would refuse numbers and a leading - as well; testing them first gives each its
    // own reason, and leaves the general message for length and characters.
    if (reads_as_number(name))
        return at(key.source(), path, "a name must not be a number");
    if (!name.empty() && name[0] == '-')
        return at(key.source(), path, "a name must not start with -, as an option does");
    if (!is_site_name(name))
        return at(key.source(), path, "a name is 1.." + std::to_string(kLongestSiteName) +
                                          " letters, digits, - and _");
    return Done{};
}

// Appends to camera as it goes, so a refusal can leave it partly filled; read_camera then returns
// the refusal and drops the camera. Two names may carry the same number, as numbers are not
// compared with each other.
Checked read_presets(const toml::node &node, const std::string &path, SiteCamera &camera)
{
    const toml::table *t = node.as_table();
    if (t == nullptr)
        return at(node.source(), path, "must be a table of preset names, each = its number");
    for (const auto &[key, value] : in_file_order(*t)) {
        const std::string key_path = path + "." + std::string(key->str());
        if (auto ok = check_name(*key, key_path); !ok)
            return ok;
        // The bounds are checked here, which is what makes the narrowing to int below lose
        // nothing.
        const auto n = integer_in(*value, key_path, kPresetLow, kPresetHigh);
        if (!n)
            return n.refusal();
        camera.presets.emplace_back(std::string(key->str()), static_cast<int>(*n));
    }
    return Done{};
}

// Takes the site as read so far, without this camera, so that an address can be compared with
// those of the cameras above it in the file.
Expected<SiteCamera> read_camera(const toml::key &name, const toml::node &node, const Site &site)
{
    const std::string path = "camera." + std::string(name.str());
    if (auto ok = check_name(name, path); !ok)
        return ok.refusal();
    const toml::table *t = node.as_table();
    if (t == nullptr)
        return at(node.source(), path, "must be a table of address and preset");
    if (auto ok = only_keys(*t, path, {"address", "preset"}, "a camera"); !ok)
        return ok.refusal();
    SiteCamera camera{std::string(name.str()), 0, {}};
    const toml::node *address = t->get("address");
    // With no address node to point at, the refusal gives the position of the camera's table
    // instead.
    if (address == nullptr)
        return at(node.source(), path + ".address", "missing; each camera has its bus address, " +
                                                        std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh));
    const auto a = integer_in(*address, path + ".address", kAddressLow, kAddressHigh);
    if (!a)
        return a.refusal();
    camera.address = static_cast<int>(*a);
    // If mast has address 1 and a later camera also gives 1, the refusal falls on the later
    // address line and names mast as the holder.
    if (const SiteCamera *other = site.camera_at(camera.address))
        return at(address->source(), path + ".address",
                  "camera " + other->name + " has address " + std::to_string(camera.address) + " already");
    if (const toml::node *presets = t->get("preset"))
        if (auto ok = read_presets(*presets, path + ".preset", camera); !ok)
            return ok.refusal();
    return camera;
}

} // namespace

std::optional<int> SiteCamera::preset_named(const std::string &wanted) const
{
    for (const auto &[preset, n] : presets)
        if (preset == wanted)
            return n;
    return std::nullopt;
}

// The pointer leads into cameras and holds only until that vector is changed; null when no name
// matches.
const SiteCamera *Site::camera_named(const std::string &name) const
{
    const auto it = std::find_if(cameras.begin(), cameras.end(), [&](const SiteCamera &c) { return c.name == name; });
    return it == cameras.end() ? nullptr : &*it;
}

const SiteCamera *Site::camera_at(int address) const
{
    const auto it =
        std::find_if(cameras.begin(), cameras.end(), [&](const SiteCamera &c) { return c.address == address; });
    return it == cameras.end() ? nullptr : &*it;
}

std::string Site::camera_label(int address) const
{
    const SiteCamera *c = camera_at(address);
    return c != nullptr ? c->name + " (camera " + std::to_string(address) + ")" : "camera " + std::to_string(address);
}

Expected<Site> read_site(const std::string &text)
{
    const auto parsed = parse_toml(text, kSiteFileLimit);
    if (!parsed)
        return parsed.refusal();
    if (auto ok = only_keys(*parsed, "", {"camera"}, "the file"); !ok)
        return ok.refusal();
    const toml::node *cameras = parsed->get("camera");
    const toml::table *table = cameras != nullptr ? cameras->as_table() : nullptr;
    // One refusal covers a missing camera key, one that is not a table, and an empty table, so a
    // site that is read has at least one camera.
    if (table == nullptr || table->empty()) {
        const int line = cameras != nullptr ? static_cast<int>(cameras->source().begin.line) : 1;
        return Refusal{Refused::Malformed,
                       "line " + std::to_string(line) + ": camera: the file needs a [camera.NAME] table for each camera"};
    }
    Site site;
    for (const auto &[name, node] : in_file_order(*table)) {
        // Each camera is added only after it passed, which keeps addresses unique within the site.
        auto camera = read_camera(*name, *node, site);
        if (!camera)
            return camera.refusal();
        site.cameras.push_back(std::move(*camera));
    }
    return site;
}

Expected<Site> load_site(const std::string &path)
{
    return load_bounded_file(path, kSiteFileLimit, read_site);
}

// Names are tried before numbers. The two cannot clash in a site from read_site, since check_name
// refuses a name that reads as a number.
Expected<int> site_address(const Site *site, const std::string &camera)
{
    if (site != nullptr)
        if (const SiteCamera *c = site->camera_named(camera))
            return c->address;
    auto n = parse_address(camera);
    // Only a text that is no number is reported as an unknown camera; other refusals, and those
    // without a site, keep the words of parse_address.
    if (!n && site != nullptr && n.refusal().kind == Refused::NotANumber)
        return Refusal{Refused::Unknown, "\"" + camera + "\" is no camera of the site, nor an address"};
    return n;
}

Expected<SiteChoice> choose_camera(const std::string &site_path, const std::string &camera)
{
    SiteChoice choice;
    if (!site_path.empty()) {
        auto site = load_site(site_path);
        if (!site)
            return site.refusal_after("--site: ");
        choice.site = std::move(*site);
    }
    // The address stays 0 here, even when a site was loaded.
    if (camera.empty())
        return choice;
    // get() points into choice.site, so the site has to be moved into choice before this lookup.
    const auto address = site_address(choice.get(), camera);
    // A name such as mast given without a site file gets the hint about --site; with a site,
    // site_address has already said that the name is unknown.
    if (!address && !choice.site && address.refusal().kind == Refused::NotANumber)
        return Refusal{Refused::Malformed, "--address: " + address.refusal().text +
                                               " (a camera's name needs the site file that names it: --site FILE)"};
    if (!address)
        return address.refusal_after("--address: ");
    choice.address = *address;
    return choice;
}

// Replaces a name by its number and leaves the grammar to parse_request: with gate = 1 for the
// current camera, "preset go gate" is parsed as "preset go 1".
Expected<Request> SiteRequests::parse(const std::string &text)
{
    std::vector<std::string> w = words(text);
    // Looked up on every call, because an earlier address request may have moved camera_. Null
    // when the site has no camera at that address.
    const SiteCamera *here = site_ != nullptr ? site_->camera_at(camera_) : nullptr;
    // A name the site does not have is said so, not taken for a bad number.
    const auto unknown = [&](const std::string &name, const std::string &what) {
        return Refusal{Refused::Unknown, "bad request \"" + text + "\": \"" + name + "\" is " + what};
    };
    // is_site_name is false for numbers, so "address 5" goes on unchanged, even if the site has no
    // camera 5.
    if (site_ != nullptr && w.size() == 2 && w[0] == "address" && is_site_name(w[1])) {
        const SiteCamera *c = site_->camera_named(w[1]);
        if (c == nullptr)
            return unknown(w[1], "no camera of the site, nor an address");
        w[1] = std::to_string(c->address);
    }
    // The middle word is not examined here, so an unknown preset name is refused before
    // parse_request sees that word.
    if (site_ != nullptr && w.size() == 3 && w[0] == "preset" && is_site_name(w[2])) {
        const std::optional<int> number = here != nullptr ? here->preset_named(w[2]) : std::nullopt;
        if (!number)
            return unknown(w[2], "no preset of " + site_->camera_label(camera_) + ", nor a number");
        w[2] = std::to_string(*number);
    }
    std::string plain;
    for (const std::string &word : w)
        plain += (plain.empty() ? "" : " ") + word;
    auto r = parse_request(plain);
    if (!r)
        return r;
    // The request carries the words as given, with the name, rather than the numbers put in for
    // parsing.
    r->text = text;
    // Moves only once the request is accepted, so a refused address leaves later preset names with
    // the camera before it.
    if (r->kind() == RequestKind::Address)
        camera_ = r->value;
    return r;
}

// Goes through parse and so can move camera_: lines must be read in their order for preset names
// to resolve against the right camera.
ScriptLine SiteRequests::read_line(const LineCutter::Line &line)
{
    return read_script_line(line, [this](const std::string &text) { return parse(text); });
}

} // namespace tavo
