#include "ptz/commands/command.h"

#include <iostream>

namespace tavo::cli {

int bad_input(const std::string &message)
{
    std::cerr << "tavo-ptz: " << message << "\n";
    return kExitBadInput;
}

CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what)
{
    return app->add_option("--address", address, what)->check(CLI::Range(1, 128));
}

} // namespace tavo::cli
