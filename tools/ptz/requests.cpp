/*
 * Turns typed text into Request values and carries each one out as calls through the module's
 * function table. Command-line words are first joined into request lines by group_requests(),
 * while a script is read line by line; parse_script() hands its lines to parse_request(), which
 * checks them against the tables below and fills in kind, value and hold. perform() then switches
 * on the kind, makes the calls and returns one record for each. Parsing touches no device and
 * reports failure through the error string, so a whole script can be checked before anything
 * moves. The same tables feed request_help(), which keeps the printed names and bits in step with
 * what is accepted.
 */
#include "ptz/requests.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <sstream>

#include "ptz/stop_signals.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

struct Named {
    const char *name;
    int32_t bits;
};

// A diagonal is one pan bit ORed with one tilt bit, so a single call starts both axes. With the
// values the help text gives, up-left is 0x4 | 0x1 = 0x5.
constexpr Named kDirections[] = {
    {"left", TAVO_PAN_LEFT},
    {"right", TAVO_PAN_RIGHT},
    {"up", TAVO_TILT_UP},
    {"down", TAVO_TILT_DOWN},
    {"up-left", TAVO_TILT_UP | TAVO_PAN_LEFT},
    {"up-right", TAVO_TILT_UP | TAVO_PAN_RIGHT},
    {"down-left", TAVO_TILT_DOWN | TAVO_PAN_LEFT},
    {"down-right", TAVO_TILT_DOWN | TAVO_PAN_RIGHT},
};

struct LensName {
    const char *function;
    const char *direction;
    int32_t bits;
};

// Every entry needs non-zero bits: parse_request() takes a value still at 0 to mean that no
// direction matched.
constexpr LensName kLens[] = {
    {"zoom", "in", TAVO_ZOOM_IN},        {"zoom", "out", TAVO_ZOOM_OUT},
    {"focus", "near", TAVO_FOCUS_NEAR},  {"focus", "far", TAVO_FOCUS_FAR},
    {"iris", "open", TAVO_IRIS_OPEN},    {"iris", "close", TAVO_IRIS_CLOSE},
};

// Splits on runs of whitespace, with no quoting. A blank line gives an empty vector, which
// parse_script() uses to skip it; a carriage return left at a line's end counts as whitespace too.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Decimal or 0x hex, within [lo, hi].
bool parse_int(const std::string &s, int64_t lo, int64_t hi, int64_t &out)
{
    // The size test leaves a bare "0x" to the decimal path, where it fails at the x.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const bool negative = !hex && !s.empty() && s[0] == '-';
    const char *begin = s.data() + (hex ? 2 : 0);
    const char *end = s.data() + s.size();
    int64_t v = 0;
    const auto r = std::from_chars(begin, end, v, hex ? 16 : 10);
    // The whole word must be used up, so "12x" is refused, as are an empty word and a number too
    // large for 64 bits.
    if (r.ec != std::errc() || r.ptr != end || (hex && negative))
        return false;
    out = v;
    return v >= lo && v <= hi;
}

// "500ms", "2s", "1.5s", "1m"
bool parse_duration(const std::string &s, std::chrono::milliseconds &out)
{
    // std::stod() stores in used how many characters the number took; the rest is the unit. "1.5s"
    // gives v = 1.5 and used = 3, leaving "s", hence 1500 ms.
    size_t used = 0;
    double v = 0;
    try {
        // Throws when there is no number at the start or it is out of range for a double; both
        // become a plain refusal.
        v = std::stod(s, &used);
    } catch (...) {
        return false;
    }
    const std::string unit = s.substr(used);
    double scale = 0;
    if (unit == "ms")
        scale = 1;
    else if (unit == "s" || unit.empty())
        scale = 1000;
    else if (unit == "m")
        scale = 60000;
    // A scale still at 0 means an unknown unit. The ceiling is one hour: "60m" comes to exactly
    // 3600000 and passes, "61m" does not. A number without a unit counts as seconds.
    if (scale == 0 || v < 0 || v * scale > 3600000)
        return false;
    // Adding 0.5 before the cast rounds to the nearest millisecond, since the cast alone drops the
    // fraction: "1.0006s" becomes 1001, not 1000.
    out = std::chrono::milliseconds(static_cast<int64_t>(v * scale + 0.5));
    return true;
}

// The cast to unsigned shows the bit pattern of a negative value. Four digits is a minimum, not a
// limit: 5 prints as 0x0005 and -1 as 0xFFFFFFFF, which still fits the buffer.
std::string hex32(int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<uint32_t>(v));
    return buf;
}

} // namespace

// The first word picks a branch, and each branch checks the word count as well as the words, so
// trailing extras are refused rather than ignored. On success error is left as it was.
std::optional<Request> parse_request(const std::string &line, std::string &error)
{
    const std::vector<std::string> w = words(line);
    Request r{Request::Stop, 0, std::nullopt, line};
    const auto bad = [&](const std::string &why) -> std::optional<Request> {
        error = "bad request \"" + line + "\": " + why;
        return std::nullopt;
    };
    // The last word, as a number in [lo, hi].
    const auto number = [&](size_t i, int64_t lo, int64_t hi) {
        int64_t v = 0;
        if (w.size() != i + 1 || !parse_int(w[i], lo, hi, v))
            return false;
        // Going through uint32_t keeps the low 32 bits. For control-bits, 0xFFFFFFFF and -1
        // therefore both store -1, and 0x80000000 stores INT32_MIN.
        r.value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    };
    if (w.empty())
        return bad("empty");
    const std::string &verb = w[0];

    if (verb == "speed") {
        r.kind = Request::Speed;
        if (!number(1, 0, 100))
            return bad("speed takes a number from 0 to 100");
        return r;
    }
    if (verb == "move") {
        r.kind = Request::Move;
        if (w.size() < 2)
            return bad("move takes a direction");
        bool found = false;
        for (const Named &d : kDirections)
            if (w[1] == d.name) {
                r.value = d.bits;
                found = true;
            }
        if (!found)
            return bad("unknown direction \"" + w[1] + "\"");
        if (w.size() == 4 && w[2] == "--for") {
            std::chrono::milliseconds hold{};
            if (!parse_duration(w[3], hold))
                return bad("--for takes a duration such as 500ms or 2s");
            r.hold = hold;
        } else if (w.size() != 2) {
            return bad("move DIR [--for DURATION]");
        }
        return r;
    }
    if (verb == "stop") {
        if (w.size() != 1)
            return bad("stop takes no argument");
        r.kind = Request::Stop;
        return r;
    }
    if (verb == "lens") {
        r.kind = Request::Control;
        if (w.size() != 2 || w[1] != "stop")
            return bad("lens stop");
        r.value = 0;
        return r;
    }
    // The loop does two jobs: it learns whether the verb is a lens function at all, and picks up
    // the bits only when exactly one direction word follows. "zoom in now" sets lens but leaves
    // value at 0, so it gets the direction error, not "unknown request".
    bool lens = false;
    for (const LensName &l : kLens) {
        if (verb != l.function)
            continue;
        lens = true;
        if (w.size() == 2 && w[1] == l.direction)
            r.value = l.bits;
    }
    if (lens) {
        r.kind = Request::Control;
        if (r.value == 0)
            return bad("unknown " + verb + " direction");
        return r;
    }
    if (verb == "preset") {
        if (w.size() < 2 || (w[1] != "save" && w[1] != "go"))
            return bad("preset save N | preset go N");
        r.kind = w[1] == "save" ? Request::PresetSave : Request::PresetGo;
        if (!number(2, 0, 255))
            return bad("preset numbers run from 0 to 255");
        return r;
    }
    if (verb == "scan") {
        r.kind = Request::Scan;
        if (!number(1, 0, 6))
            return bad("scan takes a number from 0 to 6");
        return r;
    }
    if (verb == "menu") {
        r.kind = Request::Menu;
        if (w.size() != 2 || (w[1] != "open" && w[1] != "close"))
            return bad("menu open | menu close");
        r.value = w[1] == "open" ? 1 : 0;
        return r;
    }
    if (verb == "wait") {
        r.kind = Request::Wait;
        if (!number(1, 0, 3600000))
            return bad("wait takes milliseconds, 0 to 3600000");
        return r;
    }
    if (verb == "move-bits" || verb == "control-bits") {
        // Raw bits share the kinds of the named requests, so perform() treats them alike. The
        // range spans signed and unsigned 32-bit values, letting a mask with the top bit set be
        // typed either way. No --for is accepted here.
        r.kind = verb == "move-bits" ? Request::Move : Request::Control;
        if (!number(1, INT32_MIN, UINT32_MAX))
            return bad(verb + " takes a 32-bit value, decimal or 0x hex");
        return r;
    }
    return bad("unknown request \"" + verb + "\"");
}

// The words move, left, --for, 2s, speed, 40 become "move left --for 2s" and "speed 40". Nothing
// is validated here; a wrong word stays in its request for parse_request() to refuse. A verb added
// there must join this list too, or it is glued to the request before it.
std::vector<std::string> group_requests(const std::vector<std::string> &args)
{
    // The first words parse_request() knows.
    static const char *const verbs[] = {"speed", "move", "stop", "lens", "zoom", "focus", "iris", "preset",
                                        "scan",  "menu", "wait", "move-bits", "control-bits"};
    std::vector<std::string> out;
    for (const std::string &a : args) {
        bool verb = a.find(' ') != std::string::npos;
        for (const char *v : verbs)
            verb = verb || a == v;
        // The first argument opens a request even when it is no known verb, because out.back() on
        // an empty vector would be undefined.
        if (verb || out.empty())
            out.push_back(a);
        else
            out.back() += " " + a;
    }
    return out;
}

std::optional<std::vector<Request>> parse_script(std::istream &in, std::string &error)
{
    std::vector<Request> out;
    std::string line;
    // Blank and comment lines advance the number as well, so the one reported matches the line in
    // the script.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (words(line).empty())
            continue;
        auto r = parse_request(line, error);
        if (!r) {
            error = "line " + std::to_string(number) + ": " + error;
            return std::nullopt;
        }
        out.push_back(*r);
    }
    return out;
}

std::string request_help()
{
    std::string s = "Requests:\n"
                    "  speed 0..100            ptz_set_speed\n";
    for (const Named &d : kDirections) {
        char line[96];
        std::snprintf(line, sizeof line, "  move %-18s ptz_set_move(%s)\n", d.name, hex32(d.bits).c_str());
        s += line;
    }
    s += "  move DIR --for 2s       the move, then stop after that long\n"
         "  stop                    ptz_set_move(0x0000)\n";
    for (const LensName &l : kLens) {
        char line[96];
        std::snprintf(line, sizeof line, "  %-5s %-17s ptz_set_control(%s)\n", l.function, l.direction,
                      hex32(l.bits).c_str());
        s += line;
    }
    s += "  lens stop               ptz_set_control(0x0000)\n"
         "  preset save N           ptz_preset_input(N), N 0..255\n"
         "  preset go N             ptz_preset_move(N)\n"
         "  scan N                  ptz_autoscan(N), N 0..6\n"
         "  menu open | menu close  ptz_menu(1) | ptz_menu(0)\n"
         "  wait MS                 sleep in the host\n"
         "  move-bits V             ptz_set_move(V), raw motion bits\n"
         "  control-bits V          ptz_set_control(V), raw control bits\n"
         "Axis A (0x1 left, 0x2 right) pans, axis B (0x4 up, 0x8 down) tilts; lens pairs are\n"
         "zoom (0x10/0x20), focus (0x40/0x80) and iris (0x200 open / 0x100 close).\n";
    return s;
}

// The module's results are recorded and printed but not acted on, so a failing first call does not
// prevent the stop that ends a hold. A held move returns two records, a wait none.
std::vector<CallRecord> perform(const ModuleApi &api, const Request &request, std::ostream &out)
{
    std::vector<CallRecord> calls;
    const auto call = [&](const char *name, Call kind, int32_t (*fn)(int32_t), int32_t arg) {
        StderrCapture capture;
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = fn(arg);
        // Taken before the capture is finished, so the figure covers the module call and not the
        // gathering of its messages. The steady clock keeps it unaffected by changes to the system
        // time.
        const double blocked = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        CallRecord rec{name, kind, arg, result, capture.finish(), blocked};
        const bool bits = kind == Call::SetMove || kind == Call::SetControl;
        out << name << "(" << (bits ? hex32(arg) : std::to_string(arg)) << ") = " << result << "\n";
        std::istringstream said(rec.module_stderr);
        for (std::string line; std::getline(said, line);)
            out << "  module: " << line << "\n";
        calls.push_back(rec);
    };

    switch (request.kind) {
    case Request::Speed:
        call("ptz_set_speed", Call::SetSpeed, api.set_speed, request.value);
        break;
    case Request::Move:
        call("ptz_set_move", Call::SetMove, api.set_move, request.value);
        if (request.hold) {
            // A stop request cuts the hold short; the stop goes out all the same.
            sleep_unless_stopped(*request.hold);
            call("ptz_set_move", Call::SetMove, api.set_move, 0);
        }
        break;
    case Request::Stop:
        call("ptz_set_move", Call::SetMove, api.set_move, 0);
        break;
    case Request::Control:
        call("ptz_set_control", Call::SetControl, api.set_control, request.value);
        break;
    case Request::PresetSave:
        call("ptz_preset_input", Call::PresetInput, api.preset_input, request.value);
        break;
    case Request::PresetGo:
        call("ptz_preset_move", Call::PresetMove, api.preset_move, request.value);
        break;
    case Request::Scan:
        call("ptz_autoscan", Call::Autoscan, api.autoscan, request.value);
        break;
    case Request::Menu:
        call("ptz_menu", Call::Menu, api.menu, request.value);
        break;
    case Request::Wait:
        out << "wait " << request.value << " ms\n";
        // Returns early when a stop is requested, and perform() does not report that; a caller
        // running several requests learns it from stop_requested().
        sleep_unless_stopped(std::chrono::milliseconds(request.value));
        break;
    }
    return calls;
}

} // namespace tavo
