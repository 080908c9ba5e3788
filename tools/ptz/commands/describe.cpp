// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// describe: what is made from the tool's own tables, so that no fact about a
// request, an option or a key is written by hand twice. Hidden from the
// help:
//   describe words ...          what the bash completion asks the tool
//   describe manual-TABLE       a table of the manual, which is held to it
#include <iostream>
#include <set>

#include "ptz/commands/command.h"
#include "ptz/input/pad_layout.h"
#include "ptz/input/request_text.h"
#include "ptz/input/requests.h"
#include "ptz/input/site_file.h"
#include "ptz/terminal/joystick.h"

namespace tavo::cli {
namespace {

// The separator goes in front of a word only once something has been written, so none leads or
// trails: "a" and "b" with " | " give "a | b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string> &words, const char *between = " ")
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

std::string long_name(const CLI::Option *o) { return "--" + o->get_lnames().front(); }

bool named_option(const CLI::Option *o)
{
    return o->nonpositional() && !o->get_lnames().empty() && o->get_lnames().front() != "help";
}

const CLI::App *subcommand_named(const CLI::App &tool, const std::string &name)
{
    for (const CLI::App *sub : shown_subcommands(tool))
        if (sub->get_name() == name)
            return sub;
    return nullptr;
}

// What follows an option on the command line, as the completion offers it.
std::string value_kind(const CLI::Option *o)
{
    if (o->get_expected_max() == 0)
        return "none";
    const std::string type = o->get_type_name();
    if (type == "N|NAME")
        return "camera"; // a number, or a name of the site file given
    return type == "FILE" || type == "PATH" ? "file" : type == "DEV" ? "device" : type == "PATH|NAME" ? "input-device" : "value";
}

// The options of app (the tool's own when app is the tool) a person may
// still give after those given (named without their dashes, which the
// command line would take for options): none given already, none that one
// given excludes.
std::vector<std::string> options_left(const CLI::App &app, const std::set<std::string> &given)
{
    std::set<const CLI::Option *> excluded;
    for (const CLI::Option *o : app.get_options())
        if (named_option(o) && given.count(o->get_lnames().front()) != 0)
            for (const CLI::Option *x : o->get_excludes())
                excluded.insert(x);
    std::vector<std::string> left;
    for (const CLI::Option *o : app.get_options())
        if (named_option(o) && given.count(o->get_lnames().front()) == 0 && excluded.count(o) == 0)
            left.push_back(long_name(o));
    return left;
}

// What may follow the words before the one being completed in a list of
// requests: the fixed words of a verb, nothing where a value is typed, and
// otherwise the verbs ("--for" too after a move).
std::vector<std::string> after_in_requests(const std::string &prev, const std::string &before)
{
    std::vector<std::string> verbs;
    for (const RequestVerb &v : request_verbs()) {
        std::vector<std::string> fixed;
        bool value_after_verb = false;
        for (const RequestForm *f : v.forms) {
            if (f->word != nullptr)
                fixed.emplace_back(f->word);
            if (prev == v.verb && f->word == nullptr && f->arg != Arg::None)
                value_after_verb = true;
            if (before == v.verb && f->word != nullptr && prev == f->word && f->arg != Arg::None)
                return {};
        }
        if (prev == v.verb)
            return value_after_verb ? std::vector<std::string>{} : fixed;
        verbs.emplace_back(v.verb);
    }
    if (prev == "--for")
        return {};
    for (const RequestVerb &v : request_verbs())
        if (v.forms.front()->may_hold() && before == v.verb)
            verbs.emplace_back("--for");
    return verbs;
}

// The names a site file gives, for the completion: describe words
// site-cameras SUBCOMMAND FILE, its cameras; describe words site-presets
// SUBCOMMAND FILE CAMERA, the presets of a camera given by name or address.
// Nothing where the file cannot be read: a completion offers nothing rather
// than an error.
std::string site_words(const std::vector<std::string> &args)
{
    if (args.size() < 3)
        return "";
    const auto site = load_site(args[2]);
    if (!site)
        return "";
    std::vector<std::string> names;
    if (args[0] == "site-cameras")
        for (const SiteCamera &c : site->cameras)
            names.push_back(c.name);
    const auto address = args.size() > 3 ? site_address(&*site, args[3]) : Expected<int>(0);
    const SiteCamera *camera = args[0] == "site-presets" && address ? site->camera_at(*address) : nullptr;
    if (camera != nullptr)
        for (const auto &[name, number] : camera->presets)
            names.push_back(name);
    return joined(names);
}

// describe words WHAT [ARG...]: a line of words. Options asked about are
// named without their dashes.
std::string words(const CLI::App &tool, const std::vector<std::string> &args)
{
    const std::string what = args.empty() ? "" : args[0];
    if (what == "site-cameras" || what == "site-presets")
        return site_words(args);
    const CLI::App *sub = args.size() > 1 && !args[1].empty() ? subcommand_named(tool, args[1]) : &tool;
    if (what == "subcommands") {
        std::vector<std::string> names;
        for (const CLI::App *s : shown_subcommands(tool))
            names.push_back(s->get_name());
        return joined(names);
    }
    if (sub == nullptr)
        return "";
    if (what == "options") {
        const std::set<std::string> given(args.size() > 2 ? std::next(args.begin(), 2) : args.end(), args.end());
        std::vector<std::string> left = options_left(*sub, given);
        // The tool's own options that take a value may follow the subcommand.
        if (sub != &tool)
            for (const std::string &o : options_left(tool, given))
                if (value_kind(tool.get_option(o)) != "none" && given.count(o.substr(2)) == 0)
                    left.push_back(o);
        return joined(left);
    }
    if (what == "value-options") {
        std::vector<std::string> names;
        for (const CLI::App *app : sub == &tool ? std::vector<const CLI::App *>{&tool} : std::vector<const CLI::App *>{&tool, sub})
            for (const CLI::Option *o : app->get_options())
                if (named_option(o) && o->get_expected_max() != 0)
                    names.push_back(long_name(o));
        return joined(names);
    }
    if (what == "value-kind" && args.size() > 2)
        for (const CLI::App *app : {sub, &tool})
            for (const CLI::Option *o : app->get_options())
                if (named_option(o) && o->get_lnames().front() == args[2])
                    return value_kind(o);
    if (what == "positional")
        for (const CLI::Option *o : sub->get_options())
            if (o->get_positional())
                return "file";
    if (what == "takes-requests")
        return sub->get_prefix_command() ? "yes" : "";
    if (what == "requests") {
        // "--for" comes without its dashes too.
        const auto word = [&](size_t i) { return args.size() <= i ? "" : args[i] == "for" ? "--for" : args[i]; };
        return joined(after_in_requests(word(2), word(3)));
    }
    return "";
}

// The manual's part on the pad's default layout: a definition list.
std::string pad_layout_manual()
{
    std::string md;
    for (const pad::GamepadPart &part : pad::gamepad_parts())
        md += pad::gamepad_part_label(part) + "\n:   " + part.does + "\n\n";
    return md;
}

std::string exit_statuses_manual(const CLI::App &tool)
{
    // Who each kind of ending is, by the subcommands' own footers.
    std::vector<std::string> by_ending[3];
    const std::string endings[3] = {exit_status_help(Ending::Session), exit_status_help(Ending::Listener),
                                    exit_status_help(Ending::Once)};
    for (const CLI::App *sub : shown_subcommands(tool))
        for (int e = 0; e < 3; ++e)
            if (sub->get_footer().find(endings[e]) != std::string::npos)
                by_ending[e].push_back("**" + sub->get_name() + "**");
    std::string who[3];
    for (int e = 0; e < 3; ++e) {
        std::vector<std::string> &names = by_ending[e];
        const std::string last = names.empty() ? "" : names.back();
        if (!names.empty())
            names.pop_back();
        who[e] = joined(names, ", ") + (names.empty() ? "" : " and ") + last;
    }
    return exit_status_manual(who);
}

} // namespace

Command add_describe(CLI::App &tool)
{
    Command c;
    c.app = tool.add_subcommand("describe", "what is made from the tool's own tables: words WHAT..., "
                                            "manual-requests, manual-keys, manual-pad-layout or manual-exit-status")
                ->group("");
    c.app->prefix_command(); // the words asked about may look like options
    CLI::App *describe = c.app;
    c.run_alone = [describe, &tool] {
        std::vector<std::string> words_given = describe->remaining();
        for (const std::string &w : tool.remaining(false))
            words_given.push_back(w);
        if (!words_given.empty() && words_given.front() == "--")
            words_given.erase(words_given.begin());
        if (words_given.empty())
            return refuse({Refused::Malformed, "describe: say what"});
        const std::vector<std::string> *args = &words_given;
        const std::string &what = args->front();
        if (what == "words")
            std::cout << words(tool, std::vector<std::string>(args->begin() + 1, args->end())) << "\n";
        else if (what == "manual-requests")
            std::cout << request_manual();
        else if (what == "manual-keys")
            std::cout << joystick_keys_manual();
        else if (what == "manual-pad-layout")
            std::cout << pad_layout_manual();
        else if (what == "manual-exit-status")
            std::cout << exit_statuses_manual(tool);
        else
            return refuse({Refused::Unknown, "describe: nothing is made as \"" + what + "\""});
        return kExitDone;
    };
    return c;
}

} // namespace tavo::cli
