// send: the requests that follow the options, made in order.
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "support/serial_line.h"

namespace tavo::cli {

void add_host_options(CLI::App *app, HostOptions &host, bool json)
{
    app->add_option("--port", host.port, "serial device of the camera line")->required();
    add_address_option(app, host.address,
                       "camera bus address: " + std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh) +
                           ", decimal")
        ->required();
    if (json)
        app->add_flag("--json", host.json, "print one JSON object per call instead of the trace");
}

int run_session(const LoadedModule &module, const HostOptions &host, const std::function<void(HostSession &)> &feed)
{
    StreamLog log(std::cout, std::cerr, host.json, host.port, describe_line_settings(module.config()));
    auto session = HostSession::open(module, host, log);
    if (!session)
        return bad_input(session.refusal().text);
    feed(**session);
    const int status = (*session)->end();
    // A trace or JSON that could not be written (a full disk, a closed
    // pipe) is a failure too, said where it can still be read.
    if (!std::cout.flush()) {
        std::cerr << "tavo-ptz: cannot write the " << (host.json ? "JSON" : "trace") << " to standard output"
                  << std::endl;
        return status == 0 ? kExitFailed : status;
    }
    return status;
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
                ->footer(request_help());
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
            return bad_input("send: no request given");
        std::vector<Request> requests;
        for (const std::string &a : args) {
            auto r = parse_request(a);
            if (!r)
                return bad_input(r.refusal().text);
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
