// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// tavo-ptz: drive the camera module from a shell, against a real port or a
// virtual camera on a pseudo-terminal. Each subcommand lives in commands/.
#include <exception>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/commands/command.h"

namespace {

// A descriptor 0, 1 or 2 the tool was started without is opened on
// /dev/null, before anything else opens a file: otherwise the port would
// land there, and the module takes descriptor 0 for no line, the trace or
// the errors would go onto the camera line, a script would be read from it.
void open_missing_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0)
            _exit(tavo::kExitFailed); // nowhere to say it
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// Parses the command line; the exit status when that ends the tool (help,
// the version, a refusal).
std::optional<int> parse(CLI::App &app, int argc, char **argv)
{
    // A word that names no subcommand is named, even before --help.
    const auto help = [&app](const CLI::Error &e) {
        const std::vector<std::string> left = app.remaining(false);
        if (app.get_subcommands().empty() && !left.empty() && !left[0].empty() && left[0][0] != '-')
            return tavo::cli::refuse_command_line(app, CLI::ExtrasError(left));
        return app.exit(e);
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return help(e);
    } catch (const CLI::CallForAllHelp &e) {
        return help(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return tavo::cli::refuse_command_line(app, e);
    }
    return std::nullopt;
}

// The subcommand chosen, its command line read: with its module (the one
// named, or else the one found), or alone.
int run_chosen(const tavo::cli::Command &chosen, const std::string *module_path)
{
    using namespace tavo;
    // From here on a terminal or pipe that takes nothing must not hold the
    // tool up. What came before (the help, the version, a refusal of the
    // command line) sets nothing moving, and is written as it is said.
    if (const auto started = start_output(); !started)
        return refuse(started.refusal());
    if (chosen.run_alone)
        return chosen.run_alone();
    // --module "" names no file: refused, never the module found by itself.
    const auto module = module_path == nullptr ? LoadedModule::open_default() : LoadedModule::open(*module_path);
    if (!module)
        return refuse(module.refusal());
    return chosen.run(**module);
}

int run_tool(int argc, char **argv)
{
    using namespace tavo;
    CLI::App app{"Drive the TAVO-CCTV camera module from a shell, against a real port or a virtual camera."};
    app.require_subcommand(1);
    std::string module_path;
    const CLI::Option *module_option = app.add_option("--module", module_path,
                   "the module file to load, a path read from the working directory (default: the one beside this "
                   "tool or in its libdir)")
        ->type_name("PATH");
    app.set_version_flag("--version", "tavo-ptz " TAVO_VERSION, "print the version and exit");
    app.fallthrough();
    app.allow_extras(); // the words of send's requests; checked below

    const cli::Command commands[] = {cli::add_info(app),     cli::add_send(app),  cli::add_run(app),
                                     cli::add_camera(app),   cli::add_sniff(app), cli::add_joystick(app),
                                     cli::add_pad(app),      cli::add_demo(app),    cli::add_serve(app),
                                     cli::add_describe(app)};
    if (const auto refused = parse(app, argc, argv))
        return *refused;
    const cli::Command *chosen = nullptr;
    std::vector<cli::Partner> partners;
    for (const cli::Command &c : commands) {
        if (c.app->parsed())
            chosen = &c;
        partners.insert(partners.end(), c.partners.begin(), c.partners.end());
    }
    if (chosen == nullptr)
        return kExitBadInput;
    if (const auto misused = cli::misused_option(app, partners))
        return refuse(*misused, chosen->app->get_name());
    // Only a subcommand that takes words after its options takes free words.
    if (!app.remaining(false).empty() && !chosen->app->get_prefix_command())
        return refuse({Refused::Unknown, "unexpected arguments: " + CLI::detail::join(app.remaining(false), " ")},
                      chosen->app->get_name());
    // A stop asked for before anything was done ends the tool here.
    if (stop_requested())
        return exit_status_after_signal(kExitDone);
    return run_chosen(*chosen, module_option->count() == 0 ? nullptr : &module_path);
}

} // namespace

int main(int argc, char **argv)
{
    open_missing_standard_descriptors();
    // Before anything can set a camera moving: no signal ends the tool on
    // the spot from here on, nor does an exit that skips the session's end
    // go unsaid.
    tavo::install_signal_rule();
    tavo::take_last_resort_at_exit();
    int status = tavo::kExitFailed;
    // Whatever goes wrong inside, the stack unwinds: a session's end still
    // stops its cameras and gives the port back before the tool says why.
    try {
        status = run_tool(argc, argv);
    } catch (const std::exception &e) {
        tavo::say(e.what());
    } catch (...) {
        tavo::say("an unexpected failure");
    }
    return tavo::finish(status);
}
