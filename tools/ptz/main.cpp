// tavo-ptz: drive the camera module from a shell, against a real port or a
// virtual camera on a pseudo-terminal. Each subcommand lives in commands/.
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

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

int run_tool(int argc, char **argv)
{
    using namespace tavo;
    CLI::App app{"Drive the TAVO-CCTV camera module from a shell, against a real port or a virtual camera."};
    app.require_subcommand(1);
    std::string module_path;
    app.add_option("--module", module_path, "the module to load (default: the one beside this tool or in its libdir)");
    app.set_version_flag("--version", "tavo-ptz " TAVO_VERSION, "print the version and exit");
    app.fallthrough();
    app.allow_extras(); // the words of send's requests; checked below

    const cli::Command commands[] = {cli::add_info(app),     cli::add_send(app),  cli::add_run(app),
                                     cli::add_camera(app),   cli::add_sniff(app), cli::add_joystick(app),
                                     cli::add_pad(app),      cli::add_demo(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return cli::refuse_command_line(app, e);
    }
    const cli::Command *chosen = nullptr;
    for (const cli::Command &c : commands)
        if (c.app->parsed())
            chosen = &c;
    if (chosen == nullptr)
        return cli::kExitBadInput;
    // Only send takes free words after its options.
    if (!app.remaining(false).empty() && chosen->app->get_name() != "send")
        return cli::bad_input("unexpected arguments: " + CLI::detail::join(app.remaining(false), " "));

    const auto module = module_path.empty() ? LoadedModule::open_default() : LoadedModule::open(module_path);
    if (!module)
        return cli::bad_input(module.refusal().text);
    return chosen->run(**module);
}

} // namespace

int main(int argc, char **argv)
{
    open_missing_standard_descriptors();
    // Whatever goes wrong inside, the stack unwinds: a session's end still
    // stops its cameras and gives the port back before the tool says why.
    try {
        return run_tool(argc, argv);
    } catch (const std::exception &e) {
        (void)std::fprintf(stderr, "tavo-ptz: %s\n", e.what());
    } catch (...) {
        (void)std::fprintf(stderr, "tavo-ptz: an unexpected failure\n");
    }
    return tavo::kExitFailed;
}
