// tavo-ptz: drive the camera module from a shell, against a real port or a
// virtual camera on a pseudo-terminal.
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "protocol/expected_frames.h"
#include "ptz/joystick.h"
#include "host/module_loader.h"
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

struct HostOptions {
    std::string port;
    int address = 0;
};

// send and run: bind the port, then make the requests in order.
int drive_port(const LoadedModule *module, const HostOptions &o, const std::vector<Request> &requests)
{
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
    close_port(fd);
    return result;
}

struct ListenOptions {
    CameraOptions camera;
    std::string log_path;
};

// Reads the line until Ctrl-C or SIGTERM, printing and logging each frame.
// Returns the session's final counts line and state.
int listen(int fd, const ListenOptions &o, const std::string &banner, bool show_state)
{
    std::ofstream log;
    if (!o.log_path.empty()) {
        log.open(o.log_path, std::ios::out | std::ios::trunc);
        if (!log)
            return bad_input("cannot write log " + o.log_path);
    }
    install_stop_handlers();
    CameraSession session(fd, o.camera, std::cout, log.is_open() ? &log : nullptr);
    std::cout << banner << "\n" << session.column_header() << std::endl;
    while (!g_stop && session.pump(100)) {
    }
    session.flush();
    const DecodeCounts &n = session.counts();
    std::cout << "\n" << n.frames << " valid frames, " << n.other_address << " for other addresses, " << n.skipped
              << " bytes skipped\n";
    if (o.camera.noise_rate > 0) {
        const LineNoise &noise = session.noise();
        std::cout << "line noise: " << noise.corrupted << " bytes corrupted, " << noise.dropped << " dropped, "
                  << noise.inserted << " inserted\n";
    }
    if (show_state)
        std::cout << "final state:\n" << session.model().state_text();
    return 0;
}

int run_camera(const LoadedModule *module, ListenOptions o, const std::string &link)
{
    PseudoTerminal pty;
    std::string error;
    if (!open_pseudo_terminal(module->config(), pty, error))
        return bad_input(error);
    if (!link.empty()) {
        // Only an old link is replaced, never a file that happens to be there.
        struct stat st{};
        if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            return bad_input("cannot link " + link + ": it exists and is not a symbolic link");
        unlink(link.c_str());
        if (symlink(pty.path.c_str(), link.c_str()) != 0)
            return bad_input("cannot link " + link + ": " + strerror(errno));
    }
    o.camera.character_ms = character_time_ms(module->config());
    std::cout << pty.path << "\n";
    std::ostringstream banner;
    banner << "virtual camera at address " << o.camera.address << ", " << describe_line_settings(module->config())
           << (o.camera.line_rate ? ", taking bytes at line rate" : "")
           << (link.empty() ? "" : ", linked as " + link) << "; Ctrl-C ends it";
    const int status = listen(pty.camera, o, banner.str(), true);
    if (!link.empty())
        unlink(link.c_str());
    return status;
}

// The virtual camera on an existing port: a UART, an RS-485 adapter on a
// recorder's camera bus, or a pseudo-terminal someone else made. Taken like
// send takes a port, and its settings given back at the end.
int run_camera_on_port(const LoadedModule *module, const std::string &port, ListenOptions o)
{
    std::string error;
    SavedLine saved;
    const int fd = open_port_saving(port, module->config(), PortOptions{}, saved, error);
    if (fd < 0)
        return bad_input(error);
    o.camera.character_ms = character_time_ms(module->config());
    const std::string banner = "virtual camera at address " + std::to_string(o.camera.address) + " on " + port + ", " +
                               describe_line_settings(module->config()) +
                               (o.camera.line_rate ? ", taking bytes at line rate" : "") + "; Ctrl-C ends it";
    const int status = listen(fd, o, banner, true);
    close_port_restoring(fd, saved);
    return status;
}

int run_sniff(const LoadedModule *module, const std::string &port, ListenOptions o)
{
    std::string error;
    PortOptions po;
    po.exclusive = false; // the recorder owns the line; we only listen
    po.read_only = true;
    const int fd = open_port(port, module->config(), po, error);
    if (fd < 0)
        return bad_input(error);
    o.camera.character_ms = character_time_ms(module->config());
    const std::string banner = "sniffing " + port + ", " + describe_line_settings(module->config()) +
                               (o.camera.address ? ", address " + std::to_string(o.camera.address) : ", all addresses") +
                               "; Ctrl-C ends it";
    const int status = listen(fd, o, banner, false);
    close(fd);
    return status;
}

// The main job with nothing attached: a virtual camera on a pseudo-terminal,
// the module driving it, every request's frames checked.
int run_demo(const LoadedModule *module)
{
    const ModuleApi &api = module->api();

    std::cout << "== identify\n";
    print_info(*module, std::cout);

    PseudoTerminal pty;
    std::string error;
    if (!open_pseudo_terminal(module->config(), pty, error))
        return bad_input(error);
    constexpr int kAddress = 1;
    CameraOptions camera_options;
    camera_options.address = kAddress;
    camera_options.character_ms = character_time_ms(module->config());
    CameraSession camera(pty.camera, camera_options, std::cout, nullptr);
    HostState host;
    int mismatches = 0;

    struct Timing {
        std::string request;
        size_t frames;
        double blocked_ms;
    };
    std::vector<Timing> timings;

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
        double blocked = 0;
        for (const CallRecord &c : calls)
            blocked += c.blocked_ms;
        timings.push_back({"", got.size(), blocked});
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
        timings.back().request = text;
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

    // The module hands bytes to the kernel far faster than the line carries
    // them: what a call blocks for is its pauses, the line time comes after.
    const double frame_ms = camera_options.character_ms * kFrameBytes;
    std::cout << "\n== line time against call time (" << describe_line_settings(module->config()) << ", "
              << frame_ms << " ms a frame)\n";
    char row[128];
    std::snprintf(row, sizeof row, "%-22s %7s %12s %14s\n", "request", "frames", "line ms", "call blocked ms");
    std::cout << row;
    for (const Timing &t : timings) {
        if (t.frames == 0)
            continue;
        std::snprintf(row, sizeof row, "%-22s %7zu %12.2f %14.3f\n", t.request.c_str(), t.frames,
                      static_cast<double>(t.frames) * frame_ms, t.blocked_ms);
        std::cout << row;
    }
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

    ListenOptions listen_options;
    std::string link, camera_port;
    CLI::App *camera = app.add_subcommand("camera", "a virtual camera on a new pseudo-terminal, or on an existing port");
    camera->add_option("--address", listen_options.camera.address, "the camera's bus address")
        ->check(CLI::Range(1, 128));
    camera->add_option("--log", listen_options.log_path, "write one JSON object per frame to FILE");
    CLI::Option *link_option = camera->add_option("--link", link, "make PATH a symbolic link to the pseudo-terminal");
    camera->add_option("--port", camera_port,
                       "listen on this serial device instead (taken exclusively, set up from the config record, "
                       "its settings given back at the end)")
        ->excludes(link_option);
    camera->add_flag("--line-rate", listen_options.camera.line_rate,
                     "take bytes no faster than the line carries them (10 bits a byte at 9600 baud)");
    camera->add_option("--noise", listen_options.camera.noise_rate,
                       "corrupt, drop or insert bytes with this chance per byte")
        ->check(CLI::Range(0.0, 1.0));
    camera->add_option("--seed", listen_options.camera.noise_seed, "seed for --noise");

    std::string sniff_port;
    int sniff_address = 0;
    CLI::App *sniff = app.add_subcommand("sniff", "decode a live line, read-only, without taking it");
    sniff->add_option("--port", sniff_port, "serial device on the camera line")->required();
    sniff->add_option("--address", sniff_address, "count frames for other addresses apart")->check(CLI::Range(1, 128));
    sniff->add_option("--log", listen_options.log_path, "write one JSON object per frame to FILE");

    JoystickOptions joystick_options;
    int release_ms = 600;
    CLI::App *joystick = app.add_subcommand("joystick", "drive the camera from the keyboard, full screen")
                             ->footer(joystick_keys_help());
    joystick->add_option("--port", joystick_options.port, "serial device of the camera line")->required();
    joystick->add_option("--address", joystick_options.address, "camera bus address")
        ->required()
        ->check(CLI::Range(1, 128));
    joystick->add_option("--release", release_ms, "a move whose key has not repeated for this many ms is over")
        ->check(CLI::Range(50, 5000));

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

    // Every subcommand drives or reads the module.
    std::string error;
    const auto module = LoadedModule::open(module_path.empty() ? default_module_path() : module_path, error);
    if (!module)
        return bad_input(error);

    if (info->parsed()) {
        print_info(*module, std::cout);
        return 0;
    }
    if (send->parsed() || run->parsed()) {
        std::vector<Request> requests;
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
        return drive_port(module.get(), host, requests);
    }
    if (camera->parsed())
        return camera_port.empty() ? run_camera(module.get(), listen_options, link)
                                   : run_camera_on_port(module.get(), camera_port, listen_options);
    if (sniff->parsed()) {
        listen_options.camera.address = sniff_address;
        return run_sniff(module.get(), sniff_port, listen_options);
    }
    if (joystick->parsed()) {
        const int fd = open_port(joystick_options.port, module->config(), PortOptions{}, error);
        if (fd < 0)
            return bad_input(error);
        if (module->api().set_address(fd, joystick_options.address) != 0)
            return bad_input("the module refused address " + std::to_string(joystick_options.address));
        joystick_options.line_settings = describe_line_settings(module->config());
        joystick_options.release = std::chrono::milliseconds(release_ms);
        const int status = run_joystick(module->api(), joystick_options);
        close_port(fd);
        return status;
    }
    if (demo->parsed())
        return run_demo(module.get());
    return kExitBadInput;
}
