// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/terminal/joystick.h"

#include <cstdlib>
#include <cstdio>
#include <deque>
#include <iostream>
#include <sstream>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <ncurses.h>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/reporter.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/session/session.h"
#include "ptz/terminal/terminfo_fallback.h"
#include "support/host_ranges.h"
#include "support/module_model.h"

namespace tavo {
namespace {

// What a key does.
enum class KeyDoes { Move, Lens, Stop, Recall, Store, Faster, Slower, Menu, Quit };

// The key table: the dispatch, the help on the screen and in --help, and
// the manual's list are made from it. A move or lens key names the drive it
// requests.
struct Key {
    int code, last; // as curses reads it; last: the end of a range of codes
    const char *name;
    KeyDoes does;
    Direction direction = Direction::Left; // Move
    LensDrive lens = LensDrive::ZoomIn;    // Lens
};
constexpr Key move_key(int code, const char *name, Direction d) { return {code, code, name, KeyDoes::Move, d}; }
constexpr Key lens_key(char code, const char *name, LensDrive d)
{
    return {code, code, name, KeyDoes::Lens, Direction::Left, d};
}
constexpr Key key(int code, int last, const char *name, KeyDoes does) { return {code, last, name, does}; }
constexpr Key kKeys[] = {
    move_key(KEY_LEFT, "Left", Direction::Left),
    move_key(KEY_RIGHT, "Right", Direction::Right),
    move_key(KEY_UP, "Up", Direction::Up),
    move_key(KEY_DOWN, "Down", Direction::Down),
    move_key(KEY_HOME, "Home", Direction::UpLeft),
    move_key(KEY_PPAGE, "PgUp", Direction::UpRight),
    move_key(KEY_END, "End", Direction::DownLeft),
    move_key(KEY_NPAGE, "PgDn", Direction::DownRight),
    lens_key('z', "z", LensDrive::ZoomIn),
    lens_key('x', "x", LensDrive::ZoomOut),
    lens_key('n', "n", LensDrive::FocusNear),
    lens_key('f', "f", LensDrive::FocusFar),
    lens_key('o', "o", LensDrive::IrisOpen),
    lens_key('c', "c", LensDrive::IrisClose),
    key(' ', ' ', "space", KeyDoes::Stop),
    key('0', '9', "0-9", KeyDoes::Recall),
    key('s', 's', "s", KeyDoes::Store),
    key('+', '+', "+", KeyDoes::Faster),
    key('=', '=', "=", KeyDoes::Faster),
    key('-', '-', "-", KeyDoes::Slower),
    key('m', 'm', "m", KeyDoes::Menu),
    key('q', 'q', "q", KeyDoes::Quit),
};

// The drive a move or lens key requests.
Request drive_of(const Key &k) { return k.does == KeyDoes::Move ? requests::move(k.direction) : requests::lens(k.lens); }

// What each kind of key does, in words, for a key or a group of them.
const char *key_does(KeyDoes does)
{
    switch (does) {
    case KeyDoes::Move:
    case KeyDoes::Lens: return ""; // the request's own words
    case KeyDoes::Stop: return "stops";
    case KeyDoes::Recall: return "recall a preset";
    case KeyDoes::Store: return "then 0-9 stores one";
    case KeyDoes::Faster: return "speed up by 10";
    case KeyDoes::Slower: return "speed down by 10";
    case KeyDoes::Menu: return "opens and closes the camera menu (the arrows then steer it)";
    case KeyDoes::Quit: return "quits with a stop";
    }
    return "";
}

const Key *key_for(int code)
{
    for (const Key &k : kKeys)
        if (code >= k.code && code <= k.last)
            return &k;
    return nullptr;
}

// The keys in groups as the help lists them: keys of one kind (one verb for
// moves and lenses) that follow each other in the table, at most four.
struct KeyGroup {
    std::vector<const Key *> keys;
    std::string names(const char *between, const char *quote = "") const
    {
        std::string out;
        for (const Key *k : keys)
            out += (out.empty() ? "" : between) + std::string(quote) + k->name + quote;
        return out;
    }
    std::string does(const char *between) const
    {
        const Key &first = *keys.front();
        if (first.does != KeyDoes::Move && first.does != KeyDoes::Lens)
            return key_does(first.does);
        std::string out = std::string(drive_of(first).form->verb) + " ";
        for (const Key *k : keys)
            out += (k == keys.front() ? "" : between) + std::string(drive_of(*k).form->word);
        return out;
    }
};
std::vector<KeyGroup> key_groups()
{
    std::vector<KeyGroup> groups;
    for (const Key &k : kKeys) {
        const Key *last = groups.empty() ? nullptr : groups.back().keys.back();
        const bool same = last != nullptr && last->does == k.does && groups.back().keys.size() < 4 &&
                          (k.does == KeyDoes::Move || k.does == KeyDoes::Lens
                               ? std::string(drive_of(*last).form->verb) == drive_of(k).form->verb
                               : true);
        if (same)
            groups.back().keys.push_back(&k);
        else
            groups.push_back({{&k}});
    }
    return groups;
}

constexpr int kSpeedStep = 10;

// One line of the screen, cut at the window's right edge: curses would wrap
// the rest onto the next line, over what is drawn there. Rows below the
// window are not drawn.
void put_line(int row, const std::string &text)
{
    if (row >= 0 && row < LINES)
        (void)mvaddnstr(row, 0, text.c_str(), std::max(COLS, 0));
}

// The session's account on the joystick's screen; what is for stderr is held
// by the reporter until the screen is given back.
class JoystickLog : public SessionLog {
public:
    void heading(const std::string &) override {}
    void call(const CallRecord &c) override
    {
        const std::string by = c.reason.empty() ? c.request : c.reason;
        add(by + ": " + call_text(c) + " = " + std::to_string(c.result));
        const std::string module = by + ":   module: ";
        std::istringstream said(c.module_stderr);
        for (std::string line; std::getline(said, line);)
            add(module + line);
    }
    void wait(std::chrono::milliseconds) override {}
    // A line of the tool's own on the screen.
    void note(const std::string &line) { add(line); }
    const std::deque<std::string> &lines() const { return lines_; }
    // After the screen: the trace on stdout.
    void print() const
    {
        for (const std::string &line : lines_)
            std::cout << line << "\n";
        std::cout.flush();
    }

private:
    void add(const std::string &line)
    {
        lines_.push_back(line);
        while (lines_.size() > 200)
            lines_.pop_front();
    }
    std::deque<std::string> lines_;
};

class Joystick {
public:
    Joystick(Session &session, JoystickLog &log, const SessionOptions &host, const JoystickOptions &options)
        : session_(session), log_(log), host_(host), options_(options)
    {
    }

    void run();
    void draw();

private:
    using Clock = std::chrono::steady_clock;

    void make(const Request &r) { session_.make(r); }
    // What the held key drives stops: a lens drive with the lens stop, a
    // move with the stop.
    void stop_held();
    void hold(const Key &k);
    void key(int code);
    void release_if_quiet();
    void suspend();

    Session &session_;
    JoystickLog &log_;
    const SessionOptions &host_;
    const JoystickOptions &options_;
    int speed_ = 50;
    bool storing_ = false; // 's' pressed: the next digit stores
    bool quit_ = false;
    const Key *held_ = nullptr; // the move or lens key that is down
    bool repeating_ = false;    // its key has repeated at least once
    Clock::time_point last_repeat_{};
    unsigned suspensions_ = 0; // as last drawn
};

void Joystick::stop_held()
{
    if (held_ != nullptr)
        make(held_->does == KeyDoes::Lens ? requests::lens_stop() : requests::stop());
    held_ = nullptr;
}

// A move or lens key went down, or repeated.
void Joystick::hold(const Key &k)
{
    if (held_ != &k) {
        if (held_ != nullptr && held_->does != k.does)
            stop_held();
        make(drive_of(k));
        repeating_ = false;
    } else {
        repeating_ = true;
    }
    held_ = &k;
    last_repeat_ = Clock::now();
}

void Joystick::key(int code)
{
    const Key *k = key_for(code);
    const bool storing = storing_;
    storing_ = false;
    if (k == nullptr)
        return;
    switch (k->does) {
    case KeyDoes::Recall:
        // A recall halts pan and tilt itself, but not a lens drive.
        if (!storing && held_ != nullptr && held_->does == KeyDoes::Lens)
            stop_held();
        if (!storing)
            held_ = nullptr;
        make(storing ? requests::preset_save(code - k->code) : requests::preset_go(code - k->code));
        break;
    case KeyDoes::Move:
        if (session_.menu_open())
            make(drive_of(*k)); // in the menu every press is one key on the camera's menu
        else
            hold(*k);
        break;
    case KeyDoes::Lens: hold(*k); break;
    case KeyDoes::Stop:
        held_ = nullptr;
        make(requests::stop());
        break;
    case KeyDoes::Faster:
    case KeyDoes::Slower:
        speed_ = k->does == KeyDoes::Faster ? std::min(kSpeedHigh, speed_ + kSpeedStep)
                                            : std::max(kSpeedLow, speed_ - kSpeedStep);
        make(requests::speed(speed_));
        break;
    case KeyDoes::Menu:
        // The arrows are about to steer the menu: whatever they drove stops.
        stop_held();
        make(requests::menu(!session_.menu_open()));
        break;
    case KeyDoes::Store: storing_ = true; break;
    case KeyDoes::Quit: quit_ = true; break;
    }
}

void Joystick::release_if_quiet()
{
    const auto wait = repeating_ ? options_.repeat_release : options_.release;
    if (held_ != nullptr && Clock::now() - last_repeat_ >= wait)
        stop_held(); // the key is up
}

// Ctrl-Z: the terminal is given back and the session stops every camera
// (what the held key drives among them) before the tool stops; redrawn
// once it is continued.
void Joystick::suspend()
{
    held_ = nullptr;
    endwin();
    session_.suspend();
    if (!stop_requested())
        log_.note("continued after " + signal_name(suspend_signal()) + ": the camera was stopped");
}

void Joystick::draw()
{
    if (session_.suspensions() != suspensions_) {
        suspensions_ = session_.suspensions();
        clearok(curscr, TRUE);
    }
    erase();
    const protocol::SpeedBand band = speed_band(speed_);
    char text[256];
    (void)std::snprintf(text, sizeof text, "tavo-ptz joystick  %s  address %d  %s", host_.port.c_str(), host_.address,
                        session_.line_settings().c_str());
    put_line(0, text);
    (void)std::snprintf(text, sizeof text, "speed %d  (band %d-%d, speed code %d)", speed_, band.low, band.high,
                        band.code);
    put_line(2, text);
    put_line(3, std::string("menu  ") + (session_.menu_open() ? "open: arrows steer it" : "closed") +
                    (storing_ ? "    store: press a digit" : ""));
    const std::string held = held_ == nullptr ? "" : drive_of(*held_).text;
    put_line(4, "held  " + (held_ != nullptr ? held : "nothing (stopped)") +
                    (held_ == nullptr ? "" : repeating_ ? "  (repeating)" : "  (pressed)"));
    (void)std::snprintf(text, sizeof text, "release  %lld ms after a press, %lld ms after a repeat (--release, --repeat-release)",
                        static_cast<long long>(options_.release.count()),
                        static_cast<long long>(options_.repeat_release.count()));
    put_line(5, text);
    std::istringstream help(joystick_keys_help());
    int row = 7;
    for (std::string line; std::getline(help, line);)
        put_line(row++, line);
    ++row;
    const std::deque<std::string> &log = log_.lines();
    const size_t room = static_cast<size_t>(std::max(LINES - row, 0));
    for (size_t i = log.size() > room ? log.size() - room : 0; i < log.size(); ++i)
        put_line(row++, log[i]);
    refresh();
}

void Joystick::run()
{
    constexpr auto kTick = std::chrono::milliseconds(20);
    make(requests::speed(speed_));
    while (!quit_ && !session_.done()) {
        draw();
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        const Woke woke = session_.wait(&keys, 1, Clock::now() + kTick, true);
        if (woke == Woke::Stop)
            break;
        if (woke == Woke::Suspend) {
            suspend();
            continue;
        }
        for (int k = getch(); k != ERR && !quit_; k = getch())
            key(k);
        release_if_quiet();
    }
    // q quits with a stop; the session's end stops whatever a signal left.
    if (quit_)
        make(requests::stop());
}

} // namespace

std::string joystick_keys_help()
{
    // Wrapped to fit 90 columns, under "keys: ".
    constexpr size_t kWidth = 90;
    const std::string indent(6, ' ');
    std::string help = "keys: ", line;
    const std::vector<KeyGroup> groups = key_groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string item = groups[i].names("/") + " " + groups[i].does("/") + (i + 1 < groups.size() ? "," : ".");
        if (!line.empty() && indent.size() + line.size() + 1 + item.size() > kWidth) {
            help += line;
            help += "\n";
            help += indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    return help + line + "\n" + indent + "A held key repeats; a move or lens drive ends once its key stops repeating.\n";
}

std::string joystick_keys_manual()
{
    std::string md;
    for (const KeyGroup &g : key_groups())
        md += g.names(", ", "`") + "\n:   " + g.does(", ") + "\n\n";
    return md;
}

namespace {

// How the joystick gives everything back as it ends (the end of
// run_joystick, or an exception once the screen is up): the session's end
// (the cameras still, the port as found, its hold lifted), then the terminal
// as found, then what the screen held back printed. Each step once.
class ScreenEnd {
public:
    ScreenEnd(Session &session, JoystickLog &log) : session_(session), log_(log) {}
    ~ScreenEnd()
    {
        try {
            end_session();
        } catch (...) {
            say("joystick: the session's end failed");
        }
        if (screen_ != nullptr) {
            endwin();
            delscreen(screen_);
        }
        if (terminal_held_)
            forget_terminal_for_last_resort();
        log_.print();
        release_lines();
    }
    ScreenEnd(const ScreenEnd &) = delete;
    ScreenEnd &operator=(const ScreenEnd &) = delete;

    void held_terminal() { terminal_held_ = true; }
    void started(SCREEN *screen) { screen_ = screen; }
    int end_session()
    {
        if (!ended_) {
            ended_ = true;
            status_ = session_.end();
        }
        return status_;
    }

private:
    Session &session_;
    JoystickLog &log_;
    SCREEN *screen_ = nullptr;
    bool terminal_held_ = false;
    bool ended_ = false;
    int status_ = 0;
};

// What the joystick needs of its terminal, checked before the port is
// touched: keys from a terminal (anything else would read as no key for
// ever), and a description of it that curses has or the tool carries, that
// can place the cursor and sends the arrow keys.
Expected<Done> check_terminal()
{
    if (isatty(STDIN_FILENO) == 0)
        return Refusal{Refused::Unusable, "joystick: standard input is not a terminal (the keys are read from it)"};
    if (isatty(STDOUT_FILENO) == 0)
        return Refusal{Refused::Unusable, "joystick: standard output is not a terminal (the screen is drawn on it)"};
    const char *term = getenv("TERM");
    const std::string named =
        term != nullptr && *term != '\0' ? "\"" + std::string(term) + "\"" : std::string("(TERM unset)");
    switch (terminal_fit()) {
    case TerminalFit::Fit: return Done{};
    case TerminalFit::Unknown:
        return Refusal{Refused::Unusable, "joystick: cannot use the terminal " + named +
                                              ": curses has no description of it (TERM=xterm usually works)"};
    case TerminalFit::NoCursorOrArrows: break;
    }
    return Refusal{Refused::Unusable, "joystick: cannot use the terminal " + named +
                                          ": it cannot place the cursor or send the arrow keys (TERM=xterm usually works)"};
}

// The screen up: curses started (not with initscr, which on a terminal it
// cannot describe exits on the spot, before the session's end has given
// the port back), keys unbuffered, the terminal's own flow control off.
SCREEN *start_screen()
{
    set_escdelay(25);
    SCREEN *curses = nullptr;
    {
        TerminfoFallback terminal; // for a target without a terminfo database
        curses = newterm(nullptr, stdout, stdin);
    }
    if (curses == nullptr)
        return nullptr;
    set_term(curses);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    nodelay(stdscr, TRUE);
    // Ctrl-S is a key here, not the terminal's flow control: a screen whose
    // output is stopped would hold the joystick up, a held key never let go.
    // (Kept as curses' own mode, which a continue after Ctrl-Z puts back.)
    termios keys{};
    if (tcgetattr(STDOUT_FILENO, &keys) == 0) {
        keys.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDOUT_FILENO, TCSANOW, &keys);
        def_prog_mode();
    }
    return curses;
}

} // namespace

int run_joystick(const LoadedModule &module, const SessionOptions &host, const JoystickOptions &options)
{
    if (const auto usable = check_terminal(); !usable)
        return refuse(usable.refusal());
    JoystickLog log;
    auto session = Session::open(module, host, log);
    if (!session)
        return refuse(session.refusal());
    ScreenEnd end(**session, log);
    // Should the tool crash with the screen up, the last resort gives the
    // user's terminal back too, as a suspension does.
    termios user{};
    if (tcgetattr(STDOUT_FILENO, &user) == 0) {
        hold_terminal_for_last_resort(STDOUT_FILENO, user);
        end.held_terminal();
    }
    SCREEN *curses = start_screen();
    if (curses == nullptr) {
        say("joystick: curses cannot start on this terminal");
        end.end_session();
        return kExitBadInput;
    }
    end.started(curses);
    hold_lines();
    Joystick joystick(**session, log, host, options);
    joystick.run();
    const int status = end.end_session();
    joystick.draw();
    return status;
}

} // namespace tavo
