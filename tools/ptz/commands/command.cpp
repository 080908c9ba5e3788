// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/commands/command.h"

namespace tavo::cli {

std::vector<const CLI::App *> shown_subcommands(const CLI::App &tool)
{
    // Passing an empty filter makes CLI11 return every registered subcommand; without an argument
    // it returns just those parsed from the command line. A hidden subcommand is one whose group
    // name is empty.
    std::vector<const CLI::App *> shown;
    for (const CLI::App *sub : tool.get_subcommands({}))
        if (!sub->get_group().empty())
            shown.push_back(sub);
    return shown;
}

int refuse_command_line(const CLI::App &tool, const CLI::ParseError &e)
{
    // A first word that names no subcommand is most likely a misspelt one.
    const std::vector<std::string> left = tool.remaining(false);
    // No subcommand was parsed, yet a word is left over. An empty first word goes to the general
    // message below, so left[0][0] always reads a real character.
    if (tool.get_subcommands().empty() && !left.empty() && !left[0].empty()) {
        std::string names;
        for (const CLI::App *sub : shown_subcommands(tool))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        if (left[0][0] == '-')
            return refuse({Refused::Unknown, "unknown option \"" + left[0] + "\" before the subcommand (" + names + ")"});
        return refuse({Refused::Unknown, "unknown subcommand \"" + left[0] + "\" (the subcommands are " + names + ")"});
    }
    const std::string command = tool.get_subcommands().empty() ? "" : tool.get_subcommands().front()->get_name();
    // An option given more often than it takes: said in words, not CLI11's.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
        // Breadth-first from the tool through the parsed subcommands. The list grows during the
        // walk, so it goes by index: push_back may invalidate iterators.
        std::vector<const CLI::App *> apps = {&tool};
        for (size_t i = 0; i < apps.size(); ++i) {
            for (const CLI::App *sub : apps[i]->get_subcommands())
                apps.push_back(sub);
            // With --seed 1 --seed 2 the count is 2 against a maximum of 1, which is reported
            // here; other mismatches, such as a missing value, fall through to CLI11's own text.
            for (const CLI::Option *o : apps[i]->get_options())
                if (o->get_items_expected_max() == 1 && o->count() > 1)
                    return refuse({Refused::Malformed,
                                   o->get_name() + " is given " + std::to_string(o->count()) + " times; give it once"},
                                  command);
        }
    }
    return refuse({Refused::Malformed, e.what()}, command);
}

} // namespace tavo::cli
