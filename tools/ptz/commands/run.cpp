// run: the requests of a script, one a line. A regular file is checked whole
// before anything is sent; standard input, a pipe or a terminal is read as
// it comes, each line made as soon as it is complete.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "ptz/host/script_lines.h"

namespace tavo::cli {

Command add_run(CLI::App &tool)
{
    struct Options {
        HostOptions host;
        std::string script = "-";
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("run", "make the requests in a file (or standard input), one a line, # comments; "
                                       "a pipe or terminal is read line by line as it comes")
                ->footer(request_help() + "\n" + exit_status_help(Ending::Session));
    add_host_options(c.app, o->host);
    c.app->add_option("script", o->script, "request file, - for standard input");
    c.run = [o](const LoadedModule &module) {
        const bool from_stdin = o->script == "-";
        // Not blocking on open: a pipe with no writer yet is waited for in the
        // session, where a stop signal can end the wait.
        const int fd = from_stdin ? STDIN_FILENO : ::open(o->script.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return refuse({Refused::Unusable, "cannot read " + o->script + ": " + std::generic_category().message(errno)});
        struct stat st{};
        fstat(fd, &st);
        if (S_ISDIR(st.st_mode)) {
            if (!from_stdin)
                close(fd);
            return refuse({Refused::Unusable, "cannot read " + o->script + ": " + std::generic_category().message(EISDIR)});
        }
        const std::string label = from_stdin ? "" : o->script;
        if (S_ISREG(st.st_mode)) {
            auto parsed = read_script(fd);
            if (!from_stdin)
                close(fd);
            if (!parsed)
                return refuse(parsed.refusal_after(label.empty() ? "" : label + ": "));
            return run_session(module, o->host, [&](HostSession &session) {
                for (const Request &r : *parsed)
                    if (!session.make(r))
                        break;
            });
        }
        const int status = run_session(module, o->host, [&](HostSession &session) { stream_requests(session, fd, label); });
        if (!from_stdin)
            close(fd);
        return status;
    };
    return c;
}

} // namespace tavo::cli
