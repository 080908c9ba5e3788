/*
 * Drives the camera from the keyboard on an ncurses screen. run() sets up signals and terminal,
 * then loops: draw the state, wait briefly for a key, let key() turn it into requests, and let
 * release_if_quiet() end a drive whose key has gone quiet. Requests go out through make(), which
 * performs them at once and keeps their output for the screen. The held_ fields and last_repeat_
 * describe the one move or lens drive in progress; key() starts and renews it, and
 * release_if_quiet() relies on them to send the matching stop.
 */
#include "ptz/joystick.h"

#include <atomic>
#include <csignal>
#include <deque>
#include <sstream>

#include <ncurses.h>

#include "protocol/expected_frames.h"
#include "ptz/requests.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

// Set by the signal handler and by q. The handler does nothing else; the loop in run() sees the
// flag on its next pass and does the stopping and the terminal work outside signal context.
std::atomic<bool> g_quit{false};
void on_quit(int) { g_quit = true; }

struct KeyMove {
    int key;
    int32_t bits;
    const char *name;
};
const KeyMove kMoveKeys[] = {
    {KEY_LEFT, TAVO_PAN_LEFT, "left"},
    {KEY_RIGHT, TAVO_PAN_RIGHT, "right"},
    {KEY_UP, TAVO_TILT_UP, "up"},
    {KEY_DOWN, TAVO_TILT_DOWN, "down"},
    {KEY_HOME, TAVO_TILT_UP | TAVO_PAN_LEFT, "up-left"},
    {KEY_PPAGE, TAVO_TILT_UP | TAVO_PAN_RIGHT, "up-right"},
    {KEY_END, TAVO_TILT_DOWN | TAVO_PAN_LEFT, "down-left"},
    {KEY_NPAGE, TAVO_TILT_DOWN | TAVO_PAN_RIGHT, "down-right"},
};
const KeyMove kLensKeys[] = {
    {'z', TAVO_ZOOM_IN, "zoom in"},       {'x', TAVO_ZOOM_OUT, "zoom out"},
    {'n', TAVO_FOCUS_NEAR, "focus near"}, {'f', TAVO_FOCUS_FAR, "focus far"},
    {'o', TAVO_IRIS_OPEN, "iris open"},   {'c', TAVO_IRIS_CLOSE, "iris close"},
};

constexpr int kSpeedStep = 10;

class Joystick {
public:
    Joystick(const ModuleApi &api, const JoystickOptions &options) : api_(api), options_(options) {}

    int run();

private:
    using Clock = std::chrono::steady_clock;

    void make(Request::Kind kind, int32_t value, const std::string &text);
    void key(int k);
    void release_if_quiet();
    void draw();

    const ModuleApi &api_;
    const JoystickOptions &options_;
    int speed_ = 50;
    bool menu_ = false;
    bool storing_ = false; // 's' pressed: the next digit stores
    // The held key's name, or null when nothing is held. It points at a string literal in the key
    // tables, so nobody frees it. The other held_ fields count only while it is set.
    const char *held_ = nullptr;
    bool held_is_lens_ = false;
    int32_t held_bits_ = 0;
    Clock::time_point last_repeat_{};
    std::deque<std::string> log_;
};

void Joystick::make(Request::Kind kind, int32_t value, const std::string &text)
{
    std::ostringstream out;
    // The output is caught in a string, since writing to stdout would spoil the curses screen.
    // Each line of it becomes one log entry.
    perform(api_, Request{kind, value, std::nullopt, text}, out);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        log_.push_back(text + ": " + line);
    while (log_.size() > 200)
        log_.pop_front();
}

void Joystick::key(int k)
{
    // Only the very next key can store. Another key disarms it below and still does its usual
    // work: s, z, 5 zooms in and then recalls preset 5.
    if (storing_ && k >= '0' && k <= '9') {
        storing_ = false;
        make(Request::PresetSave, k - '0', std::string("store preset ") + static_cast<char>(k));
        return;
    }
    storing_ = false;
    if (k >= '0' && k <= '9') {
        held_ = nullptr;
        make(Request::PresetGo, k - '0', std::string("recall preset ") + static_cast<char>(k));
        return;
    }
    for (const KeyMove &m : kMoveKeys) {
        if (k != m.key)
            continue;
        if (menu_) {
            // In the menu every press is one key on the camera's menu.
            make(Request::Move, m.bits, std::string("menu ") + m.name);
            return;
        }
        // A repeat of the held key sends nothing and only renews last_repeat_. A new direction is
        // sent without a stop in between, but a lens drive is ended first, because held_ can track
        // just one drive.
        if (held_ == nullptr || held_is_lens_ || held_bits_ != m.bits) {
            if (held_ != nullptr && held_is_lens_)
                make(Request::Control, 0, "lens released");
            make(Request::Move, m.bits, std::string("move ") + m.name);
        }
        held_ = m.name;
        held_is_lens_ = false;
        held_bits_ = m.bits;
        last_repeat_ = Clock::now();
        return;
    }
    for (const KeyMove &l : kLensKeys) {
        if (k != l.key)
            continue;
        // The same rule the other way round: a held move is stopped before the lens drive starts,
        // while one lens key after another just sends the new bits.
        if (held_ == nullptr || !held_is_lens_ || held_bits_ != l.bits) {
            if (held_ != nullptr && !held_is_lens_)
                make(Request::Stop, 0, "move released");
            make(Request::Control, l.bits, l.name);
        }
        held_ = l.name;
        held_is_lens_ = true;
        held_bits_ = l.bits;
        last_repeat_ = Clock::now();
        return;
    }
    switch (k) {
    case ' ':
        held_ = nullptr;
        make(Request::Stop, 0, "stop");
        break;
    case '+':
    case '=':
        // At the limit the speed stays at 100 and is sent again.
        speed_ = std::min(100, speed_ + kSpeedStep);
        make(Request::Speed, speed_, "speed " + std::to_string(speed_));
        break;
    case '-':
        speed_ = std::max(0, speed_ - kSpeedStep);
        make(Request::Speed, speed_, "speed " + std::to_string(speed_));
        break;
    case 'm':
        held_ = nullptr;
        menu_ = !menu_;
        make(Request::Menu, menu_ ? 1 : 0, menu_ ? "menu open" : "menu close");
        break;
    case 's':
        storing_ = true;
        break;
    case 'q':
        g_quit = true;
        break;
    default:
        break;
    }
}

void Joystick::release_if_quiet()
{
    // The release time has to outlast the terminal's delay before the first repeat. With 600 ms
    // and a first repeat after 700, a held key would be stopped at 600 and started afresh at 700.
    if (held_ == nullptr || Clock::now() - last_repeat_ < options_.release)
        return;
    if (held_is_lens_)
        make(Request::Control, 0, std::string(held_) + " released");
    else
        make(Request::Stop, 0, std::string(held_) + " released");
    held_ = nullptr;
}

void Joystick::draw()
{
    erase();
    const SpeedBand band = speed_band(speed_);
    mvprintw(0, 0, "tavo-ptz joystick  %s  address %d  %s", options_.port.c_str(), options_.address,
             options_.line_settings.c_str());
    mvprintw(2, 0, "speed %d  (band %d-%d, speed code %d)", speed_, band.low, band.high, band.code);
    mvprintw(3, 0, "menu  %s%s", menu_ ? "open: arrows steer it" : "closed",
             storing_ ? "    store: press a digit" : "");
    mvprintw(4, 0, "held  %s", held_ != nullptr ? held_ : "nothing (stopped)");
    std::istringstream help(joystick_keys_help());
    int row = 6;
    for (std::string line; std::getline(help, line);)
        mvprintw(row++, 0, "%s", line.c_str());
    ++row;
    const int room = LINES - row;
    // The newest lines that fit are shown. The five help lines and a blank leave row at 12, so 24
    // screen lines give a room of 12, and a log of 30 starts at entry 18.
    const size_t first = log_.size() > static_cast<size_t>(std::max(room, 0)) ? log_.size() - static_cast<size_t>(room) : 0;
    for (size_t i = first; i < log_.size(); ++i)
        mvprintw(row++, 0, "%s", log_[i].c_str());
    refresh();
}

int Joystick::run()
{
    // The flags stay zero, so without SA_RESTART a signal can interrupt a blocking read.
    struct sigaction sa{};
    sa.sa_handler = on_quit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    // Arrow keys arrive as sequences that begin with Escape; this is how many milliseconds ncurses
    // waits to tell one from a lone Escape.
    set_escdelay(25);
    initscr();
    // Unlike raw(), this leaves Ctrl-C as a signal, which on_quit needs.
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    // getch() gives ERR after 20 ms without a key, so releases and g_quit are looked at even when
    // nobody types.
    timeout(20);

    // Sent before the first key, so that the camera has the speed the screen shows.
    make(Request::Speed, speed_, "speed " + std::to_string(speed_));
    while (!g_quit) {
        draw();
        const int k = getch();
        if (k != ERR)
            key(k);
        release_if_quiet();
    }
    // Whatever was going on, the camera is left still.
    make(Request::Stop, 0, "quit");
    if (menu_)
        make(Request::Menu, 0, "menu close");
    draw();
    endwin();
    // The curses screen is over by now, so the kept lines, 200 at most, go to the ordinary
    // terminal.
    for (const std::string &line : log_)
        std::printf("%s\n", line.c_str());
    return 0;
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
