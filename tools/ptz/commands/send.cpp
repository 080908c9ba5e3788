// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// send: the requests that follow the options, made in order.
#include "ptz/commands/command.h"
#include "ptz/input/request_text.h"
#include "ptz/input/site_file.h"
#include "ptz/session/session.h"

namespace tavo::cli {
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
    struct Options {
        SessionOptions session;
        NamedSessionOptions named;
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("send", "make the requests that follow the options: send --port DEV --address N REQUEST...")
                ->footer(request_help() + "\n" + exit_status_help(Ending::Session));
    add_named_session_options(c.app, o->session, o->named);
    c.app->prefix_command(); // the requests follow the options, "--for" included
    c.app->formatter(std::make_shared<RequestsUsage>());
    CLI::App *send = c.app;
    c.run = [o, send, &tool](const LoadedModule &module) {
        std::vector<std::string> words = send->remaining();
        for (const std::string &w : tool.remaining(false))
            words.push_back(w);
        const std::vector<std::string> args = group_requests(words);
        if (args.empty())
            return refuse({Refused::Malformed, "send: no request given"}, "send");
        // Every request is read before the port is touched, names and all.
        const auto chosen = choose_camera(o->named.site_path, o->named.camera);
        if (!chosen)
            return refuse(chosen.refusal(), "send");
        o->session.address = chosen->address;
        SiteRequests reader(chosen->get(), chosen->address);
        std::vector<Request> requests;
        for (const std::string &a : args) {
            auto r = reader.parse(a);
            if (!r)
                return refuse(r.refusal(), "send");
            requests.push_back(*r);
        }
        auto traced = open_traced_session(module, o->session, o->named.json);
        if (!traced)
            return refuse(traced.refusal());
        Session &session = *traced->session;
        for (const Request &r : requests)
            if (!session.make(r))
                break;
        return session.end();
    };
    return c;
}

} // namespace tavo::cli
