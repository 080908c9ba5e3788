// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// run: the requests of a script, one a line. A regular file is checked whole
// before anything is sent; standard input, a pipe or a terminal is read as
// it comes, each line made as soon as it is complete.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "ptz/commands/command.h"
#include "ptz/input/request_text.h"
#include "ptz/input/script_lines.h"
#include "ptz/input/site_file.h"
#include "ptz/session/session.h"

namespace tavo::cli {
namespace {

// Makes each line's request as soon as the line is complete. A bad line is
// refused (named "line N", after label when given) and the session goes on.
// Returns at the end of the input, or once the session is done.
void stream_requests(Session &session, int fd, const std::string &label, SiteRequests &reader)
{
    LineCutter cutter;
    const std::string named = label.empty() ? "" : label + ": ";
    const auto take = [&](const LineCutter::Line &line) {
        const ScriptLine read = reader.read_line(line);
        if (read.refused)
            session.refuse(named + read.refused->text);
        return !read.request || session.make(*read.request);
    };
    char buf[4096];
    while (!session.done()) {
        pollfd input{fd, POLLIN, 0};
        if (session.wait(&input, 1, std::nullopt) != Woke::Ready)
            return;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            session.refuse("cannot read " + (label.empty() ? std::string("standard input") : label) + ": " +
                           std::generic_category().message(errno));
            return;
        }
        if (n == 0) {
            if (const auto last = cutter.finish())
                take(*last); // a last line with no newline
            return;
        }
        for (const LineCutter::Line &line : cutter.feed(buf, static_cast<size_t>(n)))
            if (!take(line))
                return;
    }
}

// The script's descriptor: standard input, or the file opened without
// blocking (a FIFO with no writer yet is waited for in the session, where a
// stop signal can end the wait). A refusal for a directory or a file that
// cannot be read.
Expected<int> open_script(const std::string &script)
{
    const bool from_stdin = script == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(script.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refusal{Refused::Unusable, "cannot read " + script + ": " + std::generic_category().message(errno)};
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!from_stdin)
            close(fd);
        return Refusal{Refused::Unusable, "cannot read " + script + ": " + std::generic_category().message(EISDIR)};
    }
    return fd;
}

} // namespace

Command add_run(CLI::App &tool)
{
    struct Options {
        SessionOptions session;
        NamedSessionOptions named;
        std::string script = "-";
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("run", "make the requests in a file (or standard input), one a line, # comments; "
                                       "a pipe or terminal is read line by line as it comes")
                ->footer(request_help() + "\n" + exit_status_help(Ending::Session));
    add_named_session_options(c.app, o->session, o->named);
    c.app->add_option("script", o->script, "request file, - for standard input");
    c.run = [o](const LoadedModule &module) {
        const auto chosen = choose_camera(o->named.site_path, o->named.camera);
        if (!chosen)
            return refuse(chosen.refusal(), "run");
        o->session.address = chosen->address;
        SiteRequests reader(chosen->get(), chosen->address);
        const auto fd = open_script(o->script);
        if (!fd)
            return refuse(fd.refusal());
        const bool from_stdin = o->script == "-";
        const auto done_with = [&] {
            if (!from_stdin)
                close(*fd);
        };
        const std::string label = from_stdin ? "" : o->script;
        struct stat st{};
        const bool whole = fstat(*fd, &st) == 0 && S_ISREG(st.st_mode);
        std::vector<Request> script;
        if (whole) {
            auto parsed = read_script(*fd, [&](const std::string &text) { return reader.parse(text); });
            if (!parsed) {
                done_with();
                return refuse(parsed.refusal_after(label.empty() ? "" : label + ": "));
            }
            script = std::move(*parsed);
        }
        auto traced = open_traced_session(module, o->session, o->named.json);
        if (!traced) {
            done_with();
            return refuse(traced.refusal());
        }
        Session &session = *traced->session;
        if (whole) {
            for (const Request &r : script)
                if (!session.make(r))
                    break;
        } else {
            stream_requests(session, *fd, label, reader);
        }
        done_with();
        return session.end();
    };
    return c;
}

} // namespace tavo::cli
