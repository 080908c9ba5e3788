// run: the requests of a script, one a line.
#include <fstream>
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/host_session.h"

namespace tavo::cli {

Command add_run(CLI::App &tool)
{
    struct Options {
        HostOptions host;
        std::string script = "-";
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("run", "make the requests in a file (or standard input), one a line, # comments")
                ->footer(request_help());
    add_host_options(c.app, o->host);
    c.app->add_option("script", o->script, "request file, - for standard input");
    c.run = [o](const LoadedModule &module) {
        std::ifstream file;
        if (o->script != "-") {
            file.open(o->script);
            if (!file)
                return bad_input("cannot read " + o->script);
        }
        std::string error;
        auto parsed = parse_script(o->script == "-" ? std::cin : file, error);
        if (!parsed)
            return bad_input(o->script + ": " + error);
        return drive_port(module, o->host, *parsed);
    };
    return c;
}

} // namespace tavo::cli
