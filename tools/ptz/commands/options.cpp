// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/commands/options.h"

#include "ptz/camera/listen.h"
#include "ptz/input/address_list.h"
#include "ptz/input/numbers.h"
#include "ptz/input/site_file.h"
#include "ptz/session/session.h"

namespace tavo::cli {
namespace {

// An option read by one of the tool's own number readers: the reader both
// checks the text (so a refusal names the reason) and stores the value.
template <typename T, typename Read>
CLI::Option *add_read_option(CLI::App *app, const std::string &name, T &value, Read read, const std::string &what,
                             const char *type_name)
{
    // The text is read twice: CLI11 runs the check first and, if that passes, the function that
    // stores. Refused text therefore never reaches value, and an option not given leaves its
    // default. The reference to value is kept until the parse, so the caller's variable must live
    // that long.
    return app
        ->add_option_function<std::string>(
            name,
            [&value, read](const std::string &text) {
                if (const auto v = read(text))
                    value = static_cast<T>(*v);
            },
            what)
        ->check(CLI::Validator(
            [read](std::string &text) {
                const auto v = read(text);
                // CLI11 takes an empty string as accepted and anything else as the error to show,
                // so the reader's own reason reaches the user.
                return v ? std::string() : v.refusal().text;
            },
            ""))
        ->type_name(type_name);
}

const char *port_help(PortUse use)
{
    switch (use) {
    case PortUse::Drive: return "serial device of the camera line";
    case PortUse::Listen: return "listen on this serial device instead of a pseudo-terminal";
    case PortUse::Sniff: return "serial device on the camera line";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new PortUse lacks its help.
    return "";
}

} // namespace

// Not required here: that is the caller's choice, as pad can list devices with no port. The type
// name matters beyond the help, since describe's value_kind turns "DEV" into "device" for the
// completion.
CLI::Option *add_port_option(CLI::App *app, std::string &port, PortUse use)
{
    return app->add_option("--port", port, port_help(use))->type_name("DEV");
}

CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what)
{
    return add_read_option(app, "--address", address, [](const std::string &text) { return parse_address(text); }, what,
                           "N");
}

CLI::Option *add_address_list_option(CLI::App *app, std::string &list, const std::string &what)
{
    // Checked when the subcommand runs, with the list's own reasons.
    return app->add_option("--address", list, what)->type_name("LIST");
}

CLI::Option *add_integer_option(CLI::App *app, const std::string &name, int64_t &value, int64_t lo, int64_t hi,
                                const std::string &what)
{
    // The bounds are captured by value because the reader runs at parse time, when this function's
    // parameters are gone.
    return add_read_option(
        app, name, value, [lo, hi](const std::string &text) { return parse_integer(text, lo, hi); }, what, "N");
}

CLI::Option *add_duration_option(CLI::App *app, const std::string &name, std::chrono::milliseconds &value,
                                 std::chrono::milliseconds lo, std::chrono::milliseconds hi, const std::string &what)
{
    // The bounds and the stored value are milliseconds however the text is written: 500, 500ms and
    // 0.5s all store 500.
    return add_read_option(
        app, name, value, [lo, hi](const std::string &text) { return parse_duration(text, lo, hi); }, what,
        "DURATION");
}

CLI::Option *add_decimal_option(CLI::App *app, const std::string &name, double &value, double lo, double hi,
                                const std::string &what)
{
    return add_read_option(
        app, name, value, [lo, hi](const std::string &text) { return parse_decimal(text, lo, hi); }, what, "X");
}

void add_log_options(CLI::App *app, ListenOptions &listen, std::vector<Partner> &partners)
{
    CLI::Option *log = app->add_option("--log", listen.log_path,
                                       "write a JSON object per frame to FILE, a new file unless --append")
                           ->type_name("FILE");
    // CLI11 is not told of this dependency; misused_option checks it after the parse. With
    // --append alone its count is 1 and that of --log is 0, so the refusal reads "--append is
    // given without --log: it adds to the log".
    partners.push_back({app->add_flag("--append", listen.append, "add to the --log FILE if it exists (needs --log)"),
                        log, "it adds to the log"});
}

void add_session_options(CLI::App *app, SessionOptions &session)
{
    add_port_option(app, session.port, PortUse::Drive)->required();
    add_address_option(app, session.address,
                       "camera bus address: " + std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh) +
                           ", decimal")
        ->required();
}

CLI::Option *add_camera_option(CLI::App *app, std::string &camera, const std::string &what)
{
    return app->add_option("--address", camera, what)
        ->check(CLI::Validator(
            // cppcheck-suppress constParameter ; CLI11 hands a validator the text to change
            [](std::string &text) {
                // Three outcomes: a valid address passes; a word that is no number passes if it
                // has the form of a site name, to be looked up later; the rest is refused with the
                // number reader's reason. So 0 is refused as out of range and never taken for a
                // name.
                const auto n = parse_address(text);
                const bool name = !n && n.refusal().kind == Refused::NotANumber && is_site_name(text);
                return n || name ? std::string() : n.refusal().text;
            },
            ""))
        ->type_name("N|NAME");
}

CLI::Option *add_site_option(CLI::App *app, std::string &path, const std::string &what)
{
    return app->add_option("--site", path, what)->type_name("FILE");
}

// Parsing fills session.port but not session.address. The camera stays as text in named until
// choose_camera has resolved it, and the caller must then set the address before opening a
// session, as run does.
void add_named_session_options(CLI::App *app, SessionOptions &session, NamedSessionOptions &named)
{
    add_port_option(app, session.port, PortUse::Drive)->required();
    add_camera_option(app, named.camera,
                      "the camera: its bus address, " + std::to_string(kAddressLow) + ".." +
                          std::to_string(kAddressHigh) + ", decimal, or its name in the site file")
        ->required();
    add_site_option(app, named.site_path,
                    "site file (TOML): cameras (--address, address NAME) and presets (preset go NAME) by name");
    app->add_flag("--json", named.json, "print one JSON object per call instead of the trace");
}

std::optional<Refusal> misused_option(const CLI::App &tool, const std::vector<Partner> &partners)
{
    // Collects the tool and the subcommands actually used, at any depth; get_subcommands without
    // arguments returns only the parsed ones. The list grows while it is walked, hence the index:
    // push_back could invalidate an iterator.
    std::vector<const CLI::App *> apps = {&tool};
    for (size_t i = 0; i < apps.size(); ++i)
        for (const CLI::App *sub : apps[i]->get_subcommands())
            apps.push_back(sub);
    // A flag too: CLI11 counts a flag given again without a word. (The
    // tool's --module is one option, before or after the subcommand.)
    for (const CLI::App *app : apps)
        for (const CLI::Option *o : app->get_options())
            if (o->count() > 1)
                return Refusal{Refused::Malformed,
                               o->get_name() + " is given " + std::to_string(o->count()) + " times; give it once"};
    // A partner entry of a subcommand that was not used has a count of 0 and so passes, which lets
    // all subcommands share one list.
    for (const Partner &p : partners)
        if (p.option->count() > 0 && p.partner->count() == 0)
            return Refusal{Refused::Malformed,
                           p.option->get_name() + " is given without " + p.partner->get_name() + ": " + p.why};
    return std::nullopt;
}

} // namespace tavo::cli
