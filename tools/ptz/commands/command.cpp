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
                std::string why;
                T v{};
                if (read(text, v, why))
                    value = v;
            },
            what)
        ->check(CLI::Validator(
            [read](std::string &text) {
                std::string why;
                T v{};
                return read(text, v, why) ? std::string() : why;
            },
            ""))
        ->type_name(type_name);
}

} // namespace

CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what)
{
    const auto read = [](const std::string &text, int &v, std::string &why) {
        int32_t a = 0;
        if (!parse_address(text, a, why))
            return false;
        v = a;
        return true;
    };
    return add_read_option(app, "--address", address, read, what, "N");
}

CLI::Option *add_integer_option(CLI::App *app, const std::string &name, int64_t &value, int64_t lo, int64_t hi,
                                const std::string &what)
{
    const auto read = [lo, hi](const std::string &text, int64_t &v, std::string &why) {
        if (parse_integer(text, lo, hi, Radix::Decimal, v, why))
            return true;
        why = text + " is " + why;
        return false;
    };
    return add_read_option(app, name, value, read, what, "N");
}

CLI::Option *add_decimal_option(CLI::App *app, const std::string &name, double &value, double lo, double hi,
                                const std::string &what)
{
    const auto read = [lo, hi](const std::string &text, double &v, std::string &why) {
        if (parse_decimal(text, lo, hi, v, why))
            return true;
        why = text + " is " + why;
        return false;
    };
    return add_read_option(app, name, value, read, what, "X");
}

} // namespace tavo::cli
