// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/site_file.h"

#include <algorithm>
#include <sstream>

#include "ptz/input/bounded_file.h"
#include "ptz/input/numbers.h"
#include "ptz/input/toml_reading.h"
#include "support/host_ranges.h"

namespace tavo {
namespace {

using namespace toml_reading;

// A name a person types on a line of words and the page shows: no space,
// nothing a shell or the request grammar would read as something else,
// and not all digits, which would be an address or a preset number.
Checked check_name(const toml::key &key, const std::string &path)
{
    const std::string name(key.str());
    const bool word = !name.empty() && name.size() <= kLongestSiteName &&
                      std::all_of(name.begin(), name.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '_';
                      });
    if (!word)
        return at(key.source(), path, "a name is 1.." + std::to_string(kLongestSiteName) +
                                          " letters, digits, - and _");
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return at(key.source(), path, "a name must not be a number");
    return Done{};
}

Checked read_presets(const toml::node &node, const std::string &path, SiteCamera &camera)
{
    const toml::table *t = node.as_table();
    if (t == nullptr)
        return at(node.source(), path, "must be a table of preset names, each = its number");
    for (const auto &[key, value] : *t) {
        const std::string key_path = path + "." + std::string(key.str());
        if (auto ok = check_name(key, key_path); !ok)
            return ok;
        const auto n = integer_in(value, key_path, kPresetLow, kPresetHigh);
        if (!n)
            return n.refusal();
        camera.presets.emplace_back(std::string(key.str()), static_cast<int>(*n));
    }
    return Done{};
}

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
    if (address == nullptr)
        return at(node.source(), path + ".address", "missing; each camera has its bus address, " +
                                                        std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh));
    const auto a = integer_in(*address, path + ".address", kAddressLow, kAddressHigh);
    if (!a)
        return a.refusal();
    camera.address = static_cast<int>(*a);
    if (const SiteCamera *other = site.camera_at(camera.address))
        return at(address->source(), path + ".address",
                  "camera " + other->name + " has address " + std::to_string(camera.address) + " already");
    if (const toml::node *presets = t->get("preset"))
        if (auto ok = read_presets(*presets, path + ".preset", camera); !ok)
            return ok.refusal();
    return camera;
}

std::vector<std::string> words_of(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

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
    return c ? c->name + " (camera " + std::to_string(address) + ")" : "camera " + std::to_string(address);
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
    if (table == nullptr || table->empty()) {
        const int line = cameras != nullptr ? static_cast<int>(cameras->source().begin.line) : 1;
        return Refusal{Refused::Malformed,
                       "line " + std::to_string(line) + ": camera: the file needs a [camera.NAME] table for each camera"};
    }
    Site site;
    for (const auto &[name, node] : *table) {
        auto camera = read_camera(name, node, site);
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

Expected<int> site_address(const Site *site, const std::string &camera)
{
    if (site != nullptr)
        if (const SiteCamera *c = site->camera_named(camera))
            return c->address;
    const auto n = parse_address(camera);
    if (!n && site != nullptr && n.refusal().kind == Refused::NotANumber)
        return Refusal{Refused::Unknown, "\"" + camera + "\" is no camera of the site, nor an address"};
    return n;
}

Expected<Request> SiteRequests::parse(const std::string &text)
{
    std::vector<std::string> w = words_of(text);
    const SiteCamera *here = site_ != nullptr ? site_->camera_at(camera_) : nullptr;
    if (site_ != nullptr && w.size() == 2 && w[0] == "address")
        if (const SiteCamera *c = site_->camera_named(w[1]))
            w[1] = std::to_string(c->address);
    if (here != nullptr && w.size() == 3 && w[0] == "preset") {
        const auto p = std::find_if(here->presets.begin(), here->presets.end(),
                                    [&](const auto &named) { return named.first == w[2]; });
        if (p != here->presets.end())
            w[2] = std::to_string(p->second);
    }
    std::string plain;
    for (const std::string &word : w)
        plain += (plain.empty() ? "" : " ") + word;
    auto r = parse_request(plain);
    if (!r)
        return r;
    r->text = text;
    if (r->kind() == RequestKind::Address)
        camera_ = r->value;
    return r;
}

ScriptLine SiteRequests::read_line(const LineCutter::Line &line)
{
    return read_script_line(line, [this](const std::string &text) { return parse(text); });
}

} // namespace tavo
