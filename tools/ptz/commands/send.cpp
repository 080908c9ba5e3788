// send: the requests that follow the options, made in order.
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"

namespace tavo::cli {

void add_host_options(CLI::App *app, HostOptions &host)
{
    app->add_option("--port", host.port, "serial device of the camera line")->required();
    add_address_option(app, host.address, "camera bus address: 1..128, decimal (a negative one leaves motion refused)")
        ->required();
    app->add_flag("--json", host.json, "print one JSON object per call instead of the trace");
}

Command add_send(CLI::App &tool)
{
    auto host = std::make_shared<HostOptions>();
    Command c;
    c.app = tool.add_subcommand("send", "make the requests that follow the options: send --port DEV --address N REQUEST...")
                ->footer(request_help());
    add_host_options(c.app, *host);
    c.app->prefix_command(); // the requests follow the options, "--for" included
    CLI::App *send = c.app;
    c.run = [host, send, &tool](const LoadedModule &module) {
        std::vector<std::string> words = send->remaining();
        for (const std::string &w : tool.remaining(false))
            words.push_back(w);
        const std::vector<std::string> args = group_requests(words);
        if (args.empty())
            return bad_input("send: no request given");
        std::vector<Request> requests;
        for (const std::string &a : args) {
            std::string error;
            auto r = parse_request(a, error);
            if (!r)
                return bad_input(error);
            requests.push_back(*r);
        }
        std::string error;
        auto session = HostSession::open(module, *host, std::cout, error);
        if (!session)
            return bad_input(error);
        for (const Request &r : requests)
            if (!session->make(r))
                break;
        return session->end();
    };
    return c;
}

} // namespace tavo::cli
