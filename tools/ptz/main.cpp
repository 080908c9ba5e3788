// tavo-ptz: drive the camera module from a shell, against a real port or a
// virtual camera on a pseudo-terminal.
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "protocol/expected_frames.h"
#include "ptz/module_loader.h"
#include "ptz/requests.h"
#include "ptz/serial_line.h"
#include "ptz/virtual_camera.h"

namespace {

using namespace tavo;

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

void install_stop_handlers()
{
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll() returns so the loop can see the flag
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int bad_input(const std::string &message)
{
    std::cerr << "tavo-ptz: " << message << "\n";
    return kExitBadInput;
}

std::string text_field(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

void print_info(const LoadedModule &module, std::ostream &out)
{
    module_info info{};
    module.api().get_module_info(&info);
    const module_config config = module.config();
    out << "module:   " << module.path() << "\n"
        << "name:     " << text_field(info.name, sizeof info.name) << "\n"
        << "version:  " << text_field(info.version, sizeof info.version) << "\n"
        << "protocol: " << text_field(info.protocol, sizeof info.protocol) << "\n"
        << "line:     " << describe_line_settings(config) << "\n"
        << "config words:\n";
    for (int i = 0; i < TAVO_CONFIG_WORDS; ++i) {
        out << "  " << (i < 10 ? " " : "") << i << ": " << config.words[i];
        if (i == 0)
            out << "  line speed, termios: " << describe_speed(config.words[0]);
        if (i == 1)
            out << "  character size, termios: " << describe_character_size(config.words[1]);
        out << "\n";
    }
}

// Splits the words after the options into requests: an argument with a space
// is one request, otherwise each request verb starts a new one.
std::vector<std::string> group_requests(const std::vector<std::string> &args)
{
    static const char *const verbs[] = {"speed", "move", "stop", "lens", "zoom", "focus", "iris", "preset",
                                        "scan",  "menu", "wait", "move-bits", "control-bits"};
    std::vector<std::string> out;
    for (const std::string &a : args) {
        bool verb = a.find(' ') != std::string::npos;
        for (const char *v : verbs)
            verb = verb || a == v;
        if (verb || out.empty())
            out.push_back(a);
        else
            out.back() += " " + a;
    }
    return out;
}

struct HostOptions {
    std::string module_path;
    std::string port;
    int address = 0;
};

std::unique_ptr<LoadedModule> load(const std::string &path, int &status)
{
    std::string error;
    auto module = LoadedModule::open(path.empty() ? default_module_path() : path, error);
    if (!module)
        status = bad_input(error);
    return module;
}

// send and run: bind the port, then make the requests in order.
int drive_port(const HostOptions &o, const std::vector<Request> &requests)
{
    int status = 0;
    auto module = load(o.module_path, status);
    if (!module)
        return status;
    std::string error;
    const int fd = open_port(o.port, module->config(), PortOptions{}, error);
    if (fd < 0)
        return bad_input(error);

    const ModuleApi &api = module->api();
    std::cout << "ptz_set_address(" << fd << ", " << o.address << ") = " << api.set_address(fd, o.address) << "  ["
              << o.port << ", " << describe_line_settings(module->config()) << "]\n";
    int result = 0;
    for (const Request &r : requests) {
        std::cout << "> " << r.text << "\n";
        for (const CallRecord &c : perform(api, r, std::cout))
            if (!c.module_stderr.empty())
                result = kExitFailed;
    }
    close(fd);
    return result;
}

int run_camera(const std::string &module_path, int address, const std::string &log_path, const std::string &link)
{
    int status = 0;
    auto module = load(module_path, status);
    if (!module)
        return status;
    std::ofstream log;
    if (!log_path.empty()) {
        log.open(log_path, std::ios::out | std::ios::trunc);
        if (!log)
            return bad_input("cannot write log " + log_path);
    }
    PseudoTerminal pty;
    std::string error;
    if (!open_pseudo_terminal(module->config(), pty, error))
        return bad_input(error);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(pty.path.c_str(), link.c_str()) != 0)
            return bad_input("cannot link " + link + ": " + strerror(errno));
    }
    install_stop_handlers();
    std::cout << pty.path << "\n"
              << "virtual camera at address " << address << ", " << describe_line_settings(module->config())
              << (link.empty() ? "" : ", linked as " + link) << "; Ctrl-C ends it" << std::endl;

    CameraSession camera(pty.camera, address, std::cout, log.is_open() ? &log : nullptr);
    while (!g_stop && camera.pump(100)) {
    }
    camera.flush();
    const DecodeCounts &n = camera.counts();
    std::cout << "\nfinal state after " << n.frames << " frames (" << n.other_address << " for other addresses, "
              << n.skipped << " bytes skipped):\n"
              << camera.model().state_text();
    if (!link.empty())
        unlink(link.c_str());
    return 0;
}

// The main job with nothing attached: a virtual camera on a pseudo-terminal,
// the module driving it, every request's frames checked.
int run_demo(const std::string &module_path)
{
    int status = 0;
    auto module = load(module_path, status);
    if (!module)
        return status;
    const ModuleApi &api = module->api();

    std::cout << "== identify\n";
    print_info(*module, std::cout);

    PseudoTerminal pty;
    std::string error;
    if (!open_pseudo_terminal(module->config(), pty, error))
        return bad_input(error);
    constexpr int kAddress = 1;
    CameraSession camera(pty.camera, kAddress, std::cout, nullptr);
    HostState host;
    int mismatches = 0;

    const auto check = [&](const std::vector<CallRecord> &calls) {
        std::vector<FrameBytes> expected;
        for (const CallRecord &c : calls)
            for (const FrameBytes &f : expected_frames(c.call, c.argument, host))
                expected.push_back(f);
        const size_t before = camera.frames().size();
        const double deadline = camera.elapsed_ms() + 1000;
        while (camera.frames().size() - before < expected.size() && camera.elapsed_ms() < deadline)
            camera.pump(20);
        camera.pump(10); // anything more would be a fault
        std::vector<FrameBytes> got;
        for (size_t i = before; i < camera.frames().size(); ++i)
            got.push_back(camera.frames()[i].bytes);
        if (got == expected) {
            std::cout << "  ok: " << got.size() << " frame" << (got.size() == 1 ? "" : "s") << " as the protocol says\n";
            return;
        }
        ++mismatches;
        std::cout << "  MISMATCH: expected";
        for (const FrameBytes &f : expected)
            std::cout << " [" << hex_bytes(f.data(), f.size()) << "]";
        std::cout << "\n";
    };
    const auto request = [&](const std::string &text) {
        std::string why;
        const auto r = parse_request(text, why);
        if (!r) {
            std::cout << "demo script fault: " << why << "\n";
            ++mismatches;
            return;
        }
        std::cout << "> " << text << "\n";
        check(perform(api, *r, std::cout));
    };

    std::cout << "\n== before binding: nothing reaches the line\n";
    request("move left");

    std::cout << "\n== bind " << pty.path << " as the camera line, address " << kAddress << "\n";
    std::cout << "ptz_set_address(" << pty.line << ", " << kAddress << ") = " << api.set_address(pty.line, kAddress)
              << "\n";
    host.fd = pty.line;
    host.address = kAddress;

    const char *const tour[] = {
        "speed 60", "move left", "move right", "move up", "move down", "move up-left", "stop",
        "speed 100", "move down-right", "wait 100", "stop",
        "zoom in", "focus far", "iris open", "lens stop",
        "preset save 3", "move right", "wait 200", "stop", "preset go 3",
        "scan 2", "move-bits 0x400", "stop",
        "menu open", "move down", "move left", "move down-left", "move up-right", "menu close",
        "move up --for 100ms",
    };
    std::cout << "\n== tour\n";
    for (const char *text : tour)
        request(text);

    std::cout << "\n== camera state\n" << camera.model().state_text();
    if (mismatches != 0) {
        std::cout << "\n" << mismatches << " request(s) put the wrong frames on the line\n";
        return kExitFailed;
    }
    std::cout << "\nall requests put the expected frames on the line\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Drive the TAVO-CCTV camera module from a shell, against a real port or a virtual camera."};
    app.require_subcommand(1);
    std::string module_path;
    app.add_option("--module", module_path, "the module to load (default: the one built or installed beside this tool)");
    app.fallthrough();
    app.allow_extras(); // the words of send's requests; checked below

    CLI::App *info = app.add_subcommand("info", "print the module's name, version, protocol and configuration words");

    HostOptions host;
    const auto add_host_options = [&](CLI::App *sub) {
        sub->add_option("--port", host.port, "serial device of the camera line")->required();
        sub->add_option("--address", host.address, "camera bus address")->required()->check(CLI::Range(1, 128));
    };
    CLI::App *send = app.add_subcommand("send", "make the requests that follow the options: send --port DEV --address N REQUEST...")
                         ->footer(request_help());
    add_host_options(send);
    send->prefix_command(); // the requests follow the options, "--for" included

    std::string script = "-";
    CLI::App *run = app.add_subcommand("run", "make the requests in a file (or standard input), one a line, # comments")
                        ->footer(request_help());
    add_host_options(run);
    run->add_option("script", script, "request file, - for standard input");

    int camera_address = 1;
    std::string log_path, link;
    CLI::App *camera = app.add_subcommand("camera", "a virtual camera on a new pseudo-terminal");
    camera->add_option("--address", camera_address, "the camera's bus address")->check(CLI::Range(1, 128));
    camera->add_option("--log", log_path, "write one JSON object per frame to FILE");
    camera->add_option("--link", link, "make PATH a symbolic link to the pseudo-terminal");

    CLI::App *demo = app.add_subcommand("demo", "a virtual camera and the module, with every request's frames checked");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return bad_input(e.what());
    }
    // Only send takes free words after its options.
    if (!app.remaining(false).empty() && !send->parsed())
        return bad_input("unexpected arguments: " + CLI::detail::join(app.remaining(false), " "));
    host.module_path = module_path;

    if (info->parsed()) {
        int status = 0;
        auto module = load(module_path, status);
        if (module)
            print_info(*module, std::cout);
        return status;
    }
    if (send->parsed() || run->parsed()) {
        std::vector<Request> requests;
        std::string error;
        if (send->parsed()) {
            std::vector<std::string> words = send->remaining();
            for (const std::string &w : app.remaining(false))
                words.push_back(w);
            const std::vector<std::string> args = group_requests(words);
            if (args.empty())
                return bad_input("send: no request given");
            for (const std::string &a : args) {
                auto r = parse_request(a, error);
                if (!r)
                    return bad_input(error);
                requests.push_back(*r);
            }
        } else {
            std::ifstream file;
            if (script != "-") {
                file.open(script);
                if (!file)
                    return bad_input("cannot read " + script);
            }
            auto parsed = parse_script(script == "-" ? std::cin : file, error);
            if (!parsed)
                return bad_input(script + ": " + error);
            requests = *parsed;
        }
        return drive_port(host, requests);
    }
    if (camera->parsed())
        return run_camera(module_path, camera_address, log_path, link);
    if (demo->parsed())
        return run_demo(module_path);
    return kExitBadInput;
}
