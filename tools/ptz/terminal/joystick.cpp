#include "ptz/terminal/joystick.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <termios.h>
#include <unistd.h>
#include <sstream>
#include <vector>

#include <ncurses.h>

#include "ptz/host/host_session.h"
#include "ptz/host/requests.h"
#include "ptz/process/reporter.h"
#include "ptz/process/signals.h"
#include "ptz/terminal/terminfo_fallback.h"
#include "support/host_ranges.h"
#include "support/module_model.h"

namespace tavo {
namespace {

// What a key does.
enum class KeyDoes { Move, Lens, Stop, Recall, Store, Faster, Slower, Menu, Quit };

// The one key table: the dispatch, the help on the screen and in --help,
// and the manual's list are made from it. Move and lens keys name their
// request in the request table by its words.
struct Key {
    int code, last; // as curses reads it; last: the end of a range of codes
    const char *name;
    KeyDoes does;
    const char *verb, *word;
};
constexpr Key kKeys[] = {
    {KEY_LEFT, KEY_LEFT, "Left", KeyDoes::Move, "move", "left"},
    {KEY_RIGHT, KEY_RIGHT, "Right", KeyDoes::Move, "move", "right"},
    {KEY_UP, KEY_UP, "Up", KeyDoes::Move, "move", "up"},
    {KEY_DOWN, KEY_DOWN, "Down", KeyDoes::Move, "move", "down"},
    {KEY_HOME, KEY_HOME, "Home", KeyDoes::Move, "move", "up-left"},
    {KEY_PPAGE, KEY_PPAGE, "PgUp", KeyDoes::Move, "move", "up-right"},
    {KEY_END, KEY_END, "End", KeyDoes::Move, "move", "down-left"},
    {KEY_NPAGE, KEY_NPAGE, "PgDn", KeyDoes::Move, "move", "down-right"},
    {'z', 'z', "z", KeyDoes::Lens, "zoom", "in"},
    {'x', 'x', "x", KeyDoes::Lens, "zoom", "out"},
    {'n', 'n', "n", KeyDoes::Lens, "focus", "near"},
    {'f', 'f', "f", KeyDoes::Lens, "focus", "far"},
    {'o', 'o', "o", KeyDoes::Lens, "iris", "open"},
    {'c', 'c', "c", KeyDoes::Lens, "iris", "close"},
    {' ', ' ', "space", KeyDoes::Stop, "stop", nullptr},
    {'0', '9', "0-9", KeyDoes::Recall, "preset", "go"},
    {'s', 's', "s", KeyDoes::Store, "preset", "save"},
    {'+', '+', "+", KeyDoes::Faster, "speed", nullptr},
    {'=', '=', "=", KeyDoes::Faster, "speed", nullptr},
    {'-', '-', "-", KeyDoes::Slower, "speed", nullptr},
    {'m', 'm', "m", KeyDoes::Menu, "menu", nullptr},
    {'q', 'q', "q", KeyDoes::Quit, "stop", nullptr},
};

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
        std::string out = std::string(first.verb) + " ";
        for (const Key *k : keys)
            out += (k == keys.front() ? "" : between) + std::string(k->word);
        return out;
    }
};
std::vector<KeyGroup> key_groups()
{
    std::vector<KeyGroup> groups;
    for (const Key &k : kKeys) {
        const Key *last = groups.empty() ? nullptr : groups.back().keys.back();
        const bool same = last != nullptr && last->does == k.does && std::string(last->verb) == k.verb &&
                          groups.back().keys.size() < 4;
        if (same)
            groups.back().keys.push_back(&k);
        else
            groups.push_back({{&k}});
    }
    return groups;
}

constexpr int kSpeedStep = 10;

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
    Joystick(HostSession &session, const JoystickLog &log, const HostOptions &host, const JoystickOptions &options)
        : session_(session), log_(log), host_(host), options_(options)
    {
    }

    void run();
    void draw();
    // What the held key drives stops: a lens drive with the lens stop, a
    // move with the stop.
    void stop_held();

private:
    using Clock = std::chrono::steady_clock;

    void make(const Request &r) { session_.make(r); }
    void make(const Key &k) { make(request_for(k.verb, k.word)); }
    void hold(const Key &k, bool lens);
    void key(int k);
    void release_if_quiet();

    HostSession &session_;
    const JoystickLog &log_;
    const HostOptions &host_;
    const JoystickOptions &options_;
    int speed_ = 50;
    bool storing_ = false; // 's' pressed: the next digit stores
    bool quit_ = false;
    const Key *held_ = nullptr; // the move or lens key that is down
    bool held_is_lens_ = false;
    bool repeating_ = false; // its key has repeated at least once
    Clock::time_point last_repeat_{};
};

void Joystick::stop_held()
{
    if (held_ != nullptr)
        make(held_is_lens_ ? request_for("lens", "stop") : request_for("stop"));
    held_ = nullptr;
}

// A move or lens key went down, or repeated.
void Joystick::hold(const Key &k, bool lens)
{
    if (held_ != &k) {
        if (held_ != nullptr && held_is_lens_ != lens)
            stop_held();
        make(k);
        repeating_ = false;
    } else {
        repeating_ = true;
    }
    held_ = &k;
    held_is_lens_ = lens;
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
        if (!storing && held_is_lens_)
            stop_held();
        if (!storing)
            held_ = nullptr;
        make(request_for(k->verb, storing ? "save" : k->word, code - k->code));
        break;
    case KeyDoes::Move:
        if (session_.menu_open())
            make(*k); // in the menu every press is one key on the camera's menu
        else
            hold(*k, false);
        break;
    case KeyDoes::Lens: hold(*k, true); break;
    case KeyDoes::Stop:
        held_ = nullptr;
        make(*k);
        break;
    case KeyDoes::Faster:
    case KeyDoes::Slower:
        speed_ = k->does == KeyDoes::Faster ? std::min(kSpeedHigh, speed_ + kSpeedStep)
                                            : std::max(kSpeedLow, speed_ - kSpeedStep);
        make(request_for(k->verb, nullptr, speed_));
        break;
    case KeyDoes::Menu:
        // The arrows are about to steer the menu: whatever they drove stops.
        stop_held();
        make(request_for(k->verb, session_.menu_open() ? "close" : "open"));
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

void Joystick::draw()
{
    erase();
    const protocol::SpeedBand band = speed_band(speed_);
    mvprintw(0, 0, "tavo-ptz joystick  %s  address %d  %s", host_.port.c_str(), host_.address,
             session_.line_settings().c_str());
    mvprintw(2, 0, "speed %d  (band %d-%d, speed code %d)", speed_, band.low, band.high, band.code);
    mvprintw(3, 0, "menu  %s%s", session_.menu_open() ? "open: arrows steer it" : "closed",
             storing_ ? "    store: press a digit" : "");
    const std::string held = held_ == nullptr ? "" : std::string(held_->verb) + " " + held_->word;
    mvprintw(4, 0, "held  %s%s", held_ != nullptr ? held.c_str() : "nothing (stopped)",
             held_ == nullptr ? "" : repeating_ ? "  (repeating)" : "  (pressed)");
    mvprintw(5, 0, "release  %lld ms after a press, %lld ms after a repeat (--release, --repeat-release)",
             static_cast<long long>(options_.release.count()), static_cast<long long>(options_.repeat_release.count()));
    std::istringstream help(joystick_keys_help());
    int row = 7;
    for (std::string line; std::getline(help, line);)
        mvprintw(row++, 0, "%s", line.c_str());
    ++row;
    const std::deque<std::string> &log = log_.lines();
    const size_t room = static_cast<size_t>(std::max(LINES - row, 0));
    for (size_t i = log.size() > room ? log.size() - room : 0; i < log.size(); ++i)
        mvprintw(row++, 0, "%s", log[i].c_str());
    refresh();
}

void Joystick::run()
{
    make(request_for("speed", nullptr, speed_));
    while (!quit_ && !session_.done()) {
        suspend_if_requested();
        draw();
        const int k = getch();
        if (k != ERR)
            key(k);
        release_if_quiet();
    }
    // q quits with a stop; the session's end stops whatever a signal left.
    if (quit_)
        make(request_for("stop"));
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

// How the joystick gives everything back, on its one way out (the end of
// run_joystick, or an exception once the screen is up): the session's end
// (the cameras still, the port as found, its hold lifted), then the terminal
// as found, then what the screen held back printed. Each step once.
class ScreenEnd {
public:
    ScreenEnd(HostSession &session, JoystickLog &log) : session_(session), log_(log) {}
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
    HostSession &session_;
    JoystickLog &log_;
    SCREEN *screen_ = nullptr;
    bool terminal_held_ = false;
    bool ended_ = false;
    int status_ = 0;
};

} // namespace

namespace {

// What the joystick needs of its terminal, checked before the port is
// touched: keys from a terminal (anything else would read as no key for
// ever), and a description of it that curses has or the tool carries.
Expected<Done> check_terminal()
{
    if (isatty(STDIN_FILENO) == 0)
        return Refusal{Refused::Unusable, "joystick: standard input is not a terminal (the keys are read from it)"};
    if (isatty(STDOUT_FILENO) == 0)
        return Refusal{Refused::Unusable, "joystick: standard output is not a terminal (the screen is drawn on it)"};
    if (!terminal_is_described()) {
        const char *term = getenv("TERM");
        return Refusal{Refused::Unusable,
                       "joystick: cannot use the terminal " +
                           (term != nullptr && *term != '\0' ? "\"" + std::string(term) + "\"" : std::string("(TERM unset)")) +
                           ": curses has no description of it (TERM=xterm usually works)"};
    }
    return Done{};
}

} // namespace

int run_joystick(const LoadedModule &module, const HostOptions &host, const JoystickOptions &options)
{
    if (const auto usable = check_terminal(); !usable)
        return refuse(usable.refusal());
    JoystickLog log;
    auto session = HostSession::open(module, host, log);
    if (!session)
        return refuse(session.refusal());
    ScreenEnd end(**session, log);
    // Should the tool crash with the screen up, the last resort gives the
    // user's terminal back too.
    const int screen = STDOUT_FILENO;
    termios user{};
    if (tcgetattr(screen, &user) == 0) {
        hold_terminal_for_last_resort(screen, user);
        end.held_terminal();
    }
    set_escdelay(25);
    SCREEN *curses = nullptr;
    {
        TerminfoFallback terminal; // for a target without a terminfo database
        // Not initscr: on a terminal it cannot describe, it exits on the spot,
        // before the session's end has given the port back.
        curses = newterm(nullptr, stdout, stdin);
    }
    if (curses == nullptr) {
        say("joystick: curses cannot start on this terminal");
        end.end_session();
        return kExitBadInput;
    }
    set_term(curses);
    end.started(curses);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    timeout(20);
    // Ctrl-S is a key here, not the terminal's flow control: a screen whose
    // output is stopped would hold the joystick up, a held key never let go.
    // (Kept as curses' own mode, which a continue after Ctrl-Z puts back.)
    termios keys{};
    if (tcgetattr(screen, &keys) == 0) {
        keys.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(screen, TCSANOW, &keys);
        def_prog_mode();
    }
    hold_lines();

    Joystick joystick(**session, log, host, options);
    // Ctrl-Z: what the held key drives stops (the session stops the rest)
    // and the terminal is given back before the tool stops; redrawn once
    // it is continued.
    const SuspendHooks suspension(
        [&] {
            joystick.stop_held();
            endwin();
        },
        [&] {
            log.note("continued after " + signal_name(suspend_signal()) + ": the camera was stopped");
            clearok(curscr, TRUE);
        });
    joystick.run();
    const int status = end.end_session();
    joystick.draw();
    return status;
}

} // namespace tavo
