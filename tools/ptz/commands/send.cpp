// send: the requests that follow the options, made in order.
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "support/serial_line.h"

namespace tavo::cli {

int run_session(const LoadedModule &module, const HostOptions &host, const std::function<void(HostSession &)> &feed)
{
    // A trace or JSON that cannot be written (a full disk, a closed pipe)
    // fails the run at the end (finish), the cameras stopped all the same.
    name_output(host.json ? "the JSON" : "the trace");
    StreamLog log(std::cout, host.json, host.port, describe_line_settings(module.config()));
    auto session = HostSession::open(module, host, log);
    if (!session)
        return refuse(session.refusal());
    feed(**session);
    return (*session)->end();
}

namespace {

// The usage line with the requests that follow the options.
class RequestsUsage : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App *app, std::string name) const override
    {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        const size_t end = usage.find_last_not_of('\n') + 1;
        return usage.substr(0, end) + " REQUEST..." + usage.substr(end);
    }
};

} // namespace

Command add_send(CLI::App &tool)
{
    auto host = std::make_shared<HostOptions>();
    Command c;
    c.app = tool.add_subcommand("send", "make the requests that follow the options: send --port DEV --address N REQUEST...")
                ->footer(request_help() + "\n" + exit_status_help(Ending::Session));
    add_host_options(c.app, *host);
    c.app->prefix_command(); // the requests follow the options, "--for" included
    c.app->formatter(std::make_shared<RequestsUsage>());
    CLI::App *send = c.app;
    c.run = [host, send, &tool](const LoadedModule &module) {
        std::vector<std::string> words = send->remaining();
        for (const std::string &w : tool.remaining(false))
            words.push_back(w);
        const std::vector<std::string> args = group_requests(words);
        if (args.empty())
            return refuse({Refused::Malformed, "send: no request given"}, "send");
        std::vector<Request> requests;
        for (const std::string &a : args) {
            auto r = parse_request(a);
            if (!r)
                return refuse(r.refusal(), "send");
            requests.push_back(*r);
        }
        return run_session(module, *host, [&](HostSession &session) {
            for (const Request &r : requests)
                if (!session.make(r))
                    break;
        });
    };
    return c;
}

} // namespace tavo::cli
