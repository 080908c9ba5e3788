// describe: what is made from the tool's own tables, so that no fact about a
// request, an option or a key is written by hand twice. Hidden from the
// help; the build runs it for the bash completion, and the manual's tables
// are held to it.
//   describe completion       the bash completion
//   describe manual-requests  the manual's list of requests and their bits
//   describe manual-keys      the manual's list of the joystick's keys
#include <iostream>
#include <set>

#include "ptz/commands/command.h"
#include "ptz/host/requests.h"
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

// The long option names of an app, without --help.
std::vector<std::string> option_names(const CLI::App &app, bool flags, bool values)
{
    std::vector<std::string> names;
    for (const CLI::Option *o : app.get_options()) {
        // Positionals and options with only a short name have no long name to offer; the emptiness
        // test must come before front(). The help option is dropped here, so callers that want it
        // add it themselves.
        if (!o->nonpositional() || o->get_lnames().empty() || o->get_lnames().front() == "help")
            continue;
        // An option that expects no words is a flag. The two switches choose independently: false,
        // true keeps only the options whose next word is a value, which is what the script's
        // word-skipping loops need.
        const bool flag = o->get_expected_max() == 0;
        if ((flag && flags) || (!flag && values))
            names.push_back("--" + o->get_lnames().front());
    }
    return names;
}

// Options by what follows them, across the tool and its subcommands: a
// file, a device, or a value of no kind the shell knows.
struct OptionKinds {
    std::set<std::string> files, devices, values;
};
// Each value-taking option is filed by comparing its whole type name, so "PATH|NAME" is not "PATH"
// and lands among the values. The sets fold a name shared by several subcommands into one entry. A
// name with different types in two subcommands would be in two sets, and the script then follows
// its first matching branch: files, devices, values.
OptionKinds option_kinds(const CLI::App &tool)
{
    OptionKinds kinds;
    std::vector<const CLI::App *> apps = {&tool};
    for (const CLI::App *sub : shown_subcommands(tool))
        apps.push_back(sub);
    for (const CLI::App *app : apps)
        for (const CLI::Option *o : app->get_options()) {
            if (!o->nonpositional() || o->get_lnames().empty() || o->get_expected_max() == 0)
                continue;
            const std::string name = "--" + o->get_lnames().front();
            const std::string type = o->get_type_name();
            (type == "FILE" || type == "PATH" ? kinds.files : type == "DEV" ? kinds.devices : kinds.values).insert(name);
        }
    return kinds;
}

std::string alternatives(const std::set<std::string> &words)
{
    return joined(std::vector<std::string>(words.begin(), words.end()), " | ");
}

// Gathers the request words, the subcommands and the option kinds first, then pastes them into one
// bash script. The order of the pasted case branches matters, since bash takes the first that
// matches.
std::string completion(const CLI::App &tool)
{
    // The request words: each verb's fixed words, the words after which a
    // value is typed, the verbs "--for" may follow.
    std::string word_cases;
    // After one of these words the script offers nothing, because the user types a value. "--for"
    // belongs to no form, so it is put in by hand.
    std::set<std::string> value_words = {"--for"};
    std::vector<std::string> verbs, holders;
    for (const RequestVerb &v : request_verbs()) {
        verbs.emplace_back(v.verb);
        std::vector<std::string> fixed;
        for (const RequestForm *f : v.forms) {
            if (f->word != nullptr)
                fixed.emplace_back(f->word);
            // A form with a fixed word takes its value after that word, one without takes it right
            // after the verb. A verb that also has fixed words still offers those, as its own
            // branch is written before this list.
            if (f->arg != Arg::None)
                value_words.insert(f->word != nullptr ? f->word : f->verb);
        }
        if (!fixed.empty())
            word_cases += "        " + std::string(v.verb) + ") COMPREPLY=($(compgen -W '" + joined(fixed) +
                          "' -- \"$cur\")) ;;\n";
        // Only the first form is asked, so a verb must have at least one form.
        if (v.forms.front()->may_hold)
            holders.emplace_back(v.verb);
    }
    std::string for_lines;
    // In the script $2 is the word two back, so "--for" joins the verbs once a holding verb has
    // been followed by one more word.
    for (const std::string &h : holders)
        for_lines += "            [[ $2 == " + h + " ]] && words+=' --for'\n";

    // The subcommands and their options; the one that takes requests after
    // its options, and those that take a file.
    std::vector<std::string> subcommands;
    std::string subcommand_cases;
    const CLI::App *requests_taker = nullptr;
    std::vector<std::string> file_takers;
    for (const CLI::App *sub : shown_subcommands(tool)) {
        subcommands.push_back(sub->get_name());
        subcommand_cases += "        " + sub->get_name() + ") options='" +
                            joined(option_names(*sub, true, true)) + "' ;;\n";
        // One pointer is kept: were there several such subcommands, the last would get the request
        // completion.
        if (sub->get_prefix_command())
            requests_taker = sub;
        // A positional argument is taken to be a file name, as with the script of run.
        for (const CLI::Option *o : sub->get_options())
            if (o->get_positional())
                file_takers.push_back(sub->get_name());
    }
    const OptionKinds kinds = option_kinds(tool);
    std::vector<std::string> top = option_names(tool, true, true);
    top.insert(top.begin(), "--help");
    // Options of the tool that take a value are offered after a subcommand too; its flags are
    // offered only before one. The help option is added back here and in the list above, since
    // option_names leaves it out.
    const std::string everywhere = joined(option_names(tool, false, true)) + " --help";

    // The script first looks for the subcommand, stepping over the values of the tool's own
    // options: in "tavo-ptz --module x run", i goes from 1 past x to 3 and stops at run. It leaves
    // i there for the request block below. Next, the word before the cursor decides: a file or
    // device option completes paths, starting from /dev/tty if nothing is typed, and other value
    // options offer nothing. Only then are options offered.
    std::string text =
        "# bash completion for tavo-ptz                               -*- shell-script -*-\n"
        "# Made by `tavo-ptz describe completion` from the tool's own command line\n"
        "# and its request table, when the tool is built: change those, not this.\n"
        "\n"
        "_tavo_ptz_requests()\n"
        "{\n"
        "    # $1: the word before the one being completed, $2: the one before that.\n"
        "    case $1 in\n" +
        word_cases + "        " + alternatives(value_words) + ") ;;\n" +
        "        *)\n"
        "            local words='" +
        joined(verbs) + "'\n" + for_lines +
        "            COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "            ;;\n"
        "    esac\n"
        "}\n"
        "\n"
        "_tavo_ptz()\n"
        "{\n"
        "    local cur prev words cword\n"
        "    _init_completion || return\n"
        "\n"
        "    local subcommands='" +
        joined(subcommands) +
        "'\n"
        "    local subcommand='' i\n"
        "    for ((i = 1; i < cword; i++)); do\n"
        "        case ${words[i]} in\n"
        "            " +
        joined(option_names(tool, false, true), " | ") +
        ") ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *)\n"
        "                subcommand=${words[i]}\n"
        "                break\n"
        "                ;;\n"
        "        esac\n"
        "    done\n"
        "\n"
        "    case $prev in\n"
        "        " +
        alternatives(kinds.files) +
        ")\n"
        "            _filedir\n"
        "            return\n"
        "            ;;\n"
        "        " +
        alternatives(kinds.devices) +
        ")\n"
        "            [[ $cur ]] || cur=/dev/tty\n"
        "            _filedir\n"
        "            return\n"
        "            ;;\n"
        "        " +
        alternatives(kinds.values) +
        ")\n"
        "            return\n"
        "            ;;\n"
        "    esac\n"
        "\n"
        "    local top='" +
        joined(top) +
        "'\n"
        "    local options\n"
        "    case $subcommand in\n"
        "        '')\n"
        "            COMPREPLY=($(compgen -W \"$subcommands $top\" -- \"$cur\"))\n"
        "            return\n"
        "            ;;\n" +
        subcommand_cases +
        "        *) return ;;\n"
        "    esac\n"
        "    options+=' " +
        everywhere + "'\n";
    // The script walks on from the subcommand, over its options and their values, to the first
    // other word, where the requests begin. The word two back is passed on only if it lies after
    // the subcommand: with i = 1 and cword = 3 it would be the subcommand itself, so it is
    // blanked; with cword = 4 it is words[2] and is kept.
    if (requests_taker != nullptr) {
        std::vector<std::string> skip = option_names(*requests_taker, false, true);
        const std::vector<std::string> tool_values = option_names(tool, false, true);
        skip.insert(skip.end(), tool_values.begin(), tool_values.end());
        std::vector<std::string> flags = option_names(*requests_taker, true, false);
        flags.insert(flags.end(), {"--help", "-h"});
        text += "\n"
                "    # " +
                requests_taker->get_name() +
                ": options first, then the words of its requests.\n"
                "    if [[ $subcommand == " +
                requests_taker->get_name() +
                " ]]; then\n"
                "        local j in_requests=''\n"
                "        for ((j = i + 1; j < cword; j++)); do\n"
                "            case ${words[j]} in\n"
                "                " +
                joined(skip, " | ") +
                ") ((j++)) ;;\n"
                "                " +
                joined(flags, " | ") +
                ") ;;\n"
                "                *)\n"
                "                    in_requests=1\n"
                "                    break\n"
                "                    ;;\n"
                "            esac\n"
                "        done\n"
                "        if [[ $in_requests || $cur != -* ]]; then\n"
                "            local before=${words[cword - 2]-}\n"
                "            ((cword - 2 > i)) || before=''\n"
                "            _tavo_ptz_requests \"$prev\" \"$before\"\n"
                "            return\n"
                "        fi\n"
                "    fi\n";
    }
    // These blocks come after the request block, which returns by itself. A word starting with "-"
    // falls through to the option list at the end.
    for (const std::string &taker : file_takers)
        text += "\n"
                "    if [[ $subcommand == " +
                taker +
                " && $cur != -* ]]; then\n"
                "        _filedir\n"
                "        return\n"
                "    fi\n";
    text += "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
            "} &&\n"
            "    complete -F _tavo_ptz tavo-ptz\n"
            "\n"
            "# ex: filetype=sh\n";
    return text;
}

} // namespace

Command add_describe(CLI::App &tool)
{
    // The parser writes through a reference to this string after this function has returned; the
    // copy of the pointer in run_alone keeps it alive.
    auto what = std::make_shared<std::string>();
    Command c;
    c.app = tool.add_subcommand("describe", "what is made from the tool's own tables")->group("");
    c.app->add_option("what", *what, "completion, manual-requests or manual-keys")
        ->required()
        ->check(CLI::IsMember({"completion", "manual-requests", "manual-keys"}));
    // No module is passed in, unlike run of the other commands. The tool is held by reference and
    // must outlive the command. It is read when the command runs, so subcommands added after this
    // one are in the completion too.
    c.run_alone = [what, &tool] {
        if (*what == "completion")
            std::cout << completion(tool);
        else if (*what == "manual-requests")
            std::cout << request_manual();
        else
            std::cout << joystick_keys_manual();
        return kExitDone;
    };
    return c;
}

} // namespace tavo::cli
