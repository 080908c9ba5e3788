#include "ptz/commands/command.h"

#include <iostream>

#include "ptz/host/requests.h"
#include "ptz/host/script_lines.h"

namespace tavo::cli {

int bad_input(const std::string &message)
{
    std::cerr << "tavo-ptz: " << printable(message) << "\n";
    return kExitBadInput;
}

int refuse_command_line(const CLI::App &tool, const CLI::ParseError &e)
{
    // A first word that names no subcommand is most likely a misspelt one.
    const std::vector<std::string> left = tool.remaining(false);
    if (tool.get_subcommands().empty() && !left.empty() && !left[0].empty()) {
        std::string names;
        for (const CLI::App *sub : tool.get_subcommands({}))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        if (left[0][0] == '-')
            return bad_input("unknown option \"" + left[0] + "\" before the subcommand (" + names + ")");
        return bad_input("unknown subcommand \"" + left[0] + "\" (the subcommands are " + names + ")");
    }
    // An option given more often than it takes: said in words, not CLI11's.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
        std::vector<const CLI::App *> apps = {&tool};
        for (size_t i = 0; i < apps.size(); ++i) {
            for (const CLI::App *sub : apps[i]->get_subcommands())
                apps.push_back(sub);
            for (const CLI::Option *o : apps[i]->get_options())
                if (o->get_items_expected_max() == 1 && o->count() > 1)
                    return bad_input(o->get_name() + " is given " + std::to_string(o->count()) + " times; give it once");
        }
    }
    return bad_input(e.what());
}

namespace {

// An option read by one of the tool's own number readers: the reader both
// checks the text (so a refusal names the reason) and stores the value.
template <typename T, typename Read>
CLI::Option *add_read_option(CLI::App *app, const std::string &name, T &value, Read read, const std::string &what,
                             const char *type_name)
{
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
                return v ? std::string() : v.refusal().text;
            },
            ""))
        ->type_name(type_name);
}

} // namespace

CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what)
{
    return add_read_option(app, "--address", address, [](const std::string &text) { return parse_address(text); }, what,
                           "N");
}

CLI::Option *add_integer_option(CLI::App *app, const std::string &name, int64_t &value, int64_t lo, int64_t hi,
                                const std::string &what)
{
    return add_read_option(
        app, name, value, [lo, hi](const std::string &text) { return parse_integer(text, lo, hi); }, what, "N");
}

CLI::Option *add_duration_option(CLI::App *app, const std::string &name, std::chrono::milliseconds &value,
                                 std::chrono::milliseconds lo, std::chrono::milliseconds hi, const std::string &what)
{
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

} // namespace tavo::cli
