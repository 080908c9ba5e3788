#include "ptz/terminal/joystick.h"

#include <cstdio>
#include <deque>
#include <sstream>
#include <vector>

#include <ncurses.h>

#include "support/expected_frames.h"
#include "ptz/host/requests.h"
#include "ptz/host/stop_signals.h"
#include "ptz/terminal/terminfo_fallback.h"

namespace tavo {
namespace {

// Keys name requests; the request names carry the bits (see requests.cpp).
struct KeyRequest {
    int key;
    const char *request;
};
const KeyRequest kMoveKeys[] = {
    {KEY_LEFT, "move left"},      {KEY_RIGHT, "move right"},    {KEY_UP, "move up"},
    {KEY_DOWN, "move down"},      {KEY_HOME, "move up-left"},   {KEY_PPAGE, "move up-right"},
    {KEY_END, "move down-left"},  {KEY_NPAGE, "move down-right"},
};
const KeyRequest kLensKeys[] = {
    {'z', "zoom in"},    {'x', "zoom out"},   {'n', "focus near"},
    {'f', "focus far"},  {'o', "iris open"},  {'c', "iris close"},
};

constexpr int kSpeedStep = 10;

class Joystick {
public:
    Joystick(const ModuleApi &api, const JoystickOptions &options) : api_(api), options_(options) {}

    int run();

private:
    using Clock = std::chrono::steady_clock;

    void make(const std::string &text);
    void hold(const char *request, bool lens);
    void key(int k);
    void release_if_quiet();
    void draw();

    const ModuleApi &api_;
    const JoystickOptions &options_;
    int speed_ = 50;
    bool menu_ = false;
    bool storing_ = false; // 's' pressed: the next digit stores
    bool quit_ = false;
    const char *held_ = nullptr; // the move or lens request whose key is down
    bool held_is_lens_ = false;
    bool repeating_ = false; // its key has repeated at least once
    Clock::time_point last_repeat_{};
    std::deque<std::string> log_;
    std::vector<std::string> failures_; // what the module reported, for stderr at the end
};

void Joystick::make(const std::string &text)
{
    std::string error;
    const auto request = parse_request(text, error);
    std::ostringstream out;
    if (request) {
        for (const CallRecord &c : perform(api_, *request, out)) {
            std::istringstream said(c.module_stderr);
            for (std::string line; std::getline(said, line);)
                failures_.push_back(text + ": " + c.entry_point + ": " + line);
        }
    } else {
        out << error << "\n";
    }
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        log_.push_back(text + ": " + line);
    while (log_.size() > 200)
        log_.pop_front();
}

// A move or lens key went down, or repeated.
void Joystick::hold(const char *request, bool lens)
{
    if (held_ != request) {
        if (held_ != nullptr && held_is_lens_ != lens)
            make(held_is_lens_ ? "lens stop" : "stop");
        make(request);
        repeating_ = false;
    } else {
        repeating_ = true;
    }
    held_ = request;
    held_is_lens_ = lens;
    last_repeat_ = Clock::now();
}

void Joystick::key(int k)
{
    if (k >= '0' && k <= '9') {
        if (!storing_) {
            // A recall halts pan and tilt itself, but not a lens drive.
            if (held_ != nullptr && held_is_lens_)
                make("lens stop");
            held_ = nullptr;
        }
        make(std::string(storing_ ? "preset save " : "preset go ") + static_cast<char>(k));
        storing_ = false;
        return;
    }
    storing_ = false;
    for (const KeyRequest &m : kMoveKeys) {
        if (k != m.key)
            continue;
        if (menu_)
            make(m.request); // in the menu every press is one key on the camera's menu
        else
            hold(m.request, false);
        return;
    }
    for (const KeyRequest &l : kLensKeys) {
        if (k == l.key) {
            hold(l.request, true);
            return;
        }
    }
    switch (k) {
    case ' ':
        held_ = nullptr;
        make("stop");
        break;
    case '+':
    case '=':
        speed_ = std::min(100, speed_ + kSpeedStep);
        make("speed " + std::to_string(speed_));
        break;
    case '-':
        speed_ = std::max(0, speed_ - kSpeedStep);
        make("speed " + std::to_string(speed_));
        break;
    case 'm':
        // The arrows are about to steer the menu: whatever they drove stops.
        if (held_ != nullptr)
            make(held_is_lens_ ? "lens stop" : "stop");
        held_ = nullptr;
        menu_ = !menu_;
        make(menu_ ? "menu open" : "menu close");
        break;
    case 's':
        storing_ = true;
        break;
    case 'q':
        quit_ = true;
        break;
    default:
        break;
    }
}

void Joystick::release_if_quiet()
{
    const auto wait = repeating_ ? options_.repeat_release : options_.release;
    if (held_ == nullptr || Clock::now() - last_repeat_ < wait)
        return;
    // The key is up: a lens drive ends with the lens stop, a move with the stop.
    make(held_is_lens_ ? "lens stop" : "stop");
    held_ = nullptr;
}

void Joystick::draw()
{
    erase();
    const protocol::SpeedBand band = speed_band(speed_);
    mvprintw(0, 0, "tavo-ptz joystick  %s  address %d  %s", options_.port.c_str(), options_.address,
             options_.line_settings.c_str());
    mvprintw(2, 0, "speed %d  (band %d-%d, speed code %d)", speed_, band.low, band.high, band.code);
    mvprintw(3, 0, "menu  %s%s", menu_ ? "open: arrows steer it" : "closed",
             storing_ ? "    store: press a digit" : "");
    mvprintw(4, 0, "held  %s%s", held_ != nullptr ? held_ : "nothing (stopped)",
             held_ == nullptr ? "" : repeating_ ? "  (repeating)" : "  (pressed)");
    mvprintw(5, 0, "release  %lld ms after a press, %lld ms after a repeat (--release, --repeat-release)",
             static_cast<long long>(options_.release.count()), static_cast<long long>(options_.repeat_release.count()));
    std::istringstream help(joystick_keys_help());
    int row = 7;
    for (std::string line; std::getline(help, line);)
        mvprintw(row++, 0, "%s", line.c_str());
    ++row;
    const int room = LINES - row;
    const size_t first = log_.size() > static_cast<size_t>(std::max(room, 0)) ? log_.size() - static_cast<size_t>(room) : 0;
    for (size_t i = first; i < log_.size(); ++i)
        mvprintw(row++, 0, "%s", log_[i].c_str());
    refresh();
}

int Joystick::run()
{
    install_stop_signals();

    set_escdelay(25);
    TerminfoFallback terminal; // for a target without a terminfo database
    initscr();
    terminal.remove();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    timeout(20);

    make("speed " + std::to_string(speed_));
    // Ctrl-Z: the camera still and the terminal given back before the tool
    // stops; redrawn once it is continued.
    const SuspendHooks suspension(
        [this] {
            if (held_ != nullptr)
                make("stop");
            held_ = nullptr;
            endwin();
        },
        [this] {
            log_.push_back("continued after SIGTSTP: the camera was stopped");
            clearok(curscr, TRUE);
        });
    while (!quit_ && !stop_requested()) {
        suspend_if_requested();
        draw();
        const int k = getch();
        if (k != ERR)
            key(k);
        release_if_quiet();
    }
    // Whatever was going on, the camera is left still.
    make("stop");
    if (menu_)
        make("menu close");
    draw();
    endwin();
    for (const std::string &line : log_)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (const std::string &line : failures_)
        std::fprintf(stderr, "tavo-ptz: %s\n", line.c_str());
    return exit_status_after_signal(failures_.empty() ? 0 : 1);
}

} // namespace

std::string joystick_keys_help()
{
    return "keys: arrows move, Home/PgUp/End/PgDn move up-left/up-right/down-left/down-right,\n"
           "      space stops, z/x zoom in/out, n/f focus near/far, o/c iris open/close,\n"
           "      0-9 recall a preset, s then 0-9 store one, +/- speed by 10,\n"
           "      m opens and closes the camera menu (arrows then steer it), q quits with a stop.\n"
           "      A held key repeats; a move or lens drive ends once its key stops repeating.\n";
}

int run_joystick(const ModuleApi &api, const JoystickOptions &options)
{
    Joystick joystick(api, options);
    return joystick.run();
}

} // namespace tavo
