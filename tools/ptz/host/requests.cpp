#include "ptz/host/requests.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <tuple>

#include "ptz/host/stop_signals.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

struct Named {
    const char *name;
    int32_t bits;
};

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

constexpr LensName kLens[] = {
    {"zoom", "in", TAVO_ZOOM_IN},        {"zoom", "out", TAVO_ZOOM_OUT},
    {"focus", "near", TAVO_FOCUS_NEAR},  {"focus", "far", TAVO_FOCUS_FAR},
    {"iris", "open", TAVO_IRIS_OPEN},    {"iris", "close", TAVO_IRIS_CLOSE},
};

// Every request verb and how many words follow it. "move DIR" may add
// "--for DURATION".
struct Verb {
    const char *name;
    int words;
};
constexpr Verb kVerbs[] = {
    {"speed", 1}, {"move", 1}, {"stop", 0}, {"lens", 1},      {"zoom", 1},         {"focus", 1},
    {"iris", 1},  {"preset", 2}, {"scan", 1}, {"menu", 1},    {"wait", 1},         {"move-bits", 1},
    {"control-bits", 1}, {"address", 1},
};
constexpr const char *kFor = "--for";

constexpr int64_t kLongestMs = 3600000; // an hour

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool all_digits(const char *begin, const char *end)
{
    if (begin == end)
        return false;
    for (const char *p = begin; p != end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

std::string range_text(int64_t lo, int64_t hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

std::string hex32(int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<uint32_t>(v));
    return buf;
}

} // namespace

bool parse_integer(const std::string &text, int64_t lo, int64_t hi, Radix radix, int64_t &out, std::string &why)
{
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const bool negative = begin != end && *begin == '-';
    if (negative)
        ++begin;
    const bool hex = end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
    bool digits = false;
    if (hex && radix == Radix::DecimalOrHex && !negative) {
        begin += 2;
        digits = begin != end;
        for (const char *p = begin; p != end; ++p)
            digits = digits && std::isxdigit(static_cast<unsigned char>(*p));
    } else {
        digits = all_digits(begin, end);
    }
    if (!digits) {
        why = "not a number";
        if (hex)
            why = radix == Radix::Decimal ? "not a decimal number" : "not a number (hex has no sign)";
        return false;
    }
    // Decimal whatever the leading zeros; a number too long for 64 bits is
    // out of range all the same.
    uint64_t magnitude = 0;
    const auto r = std::from_chars(begin, end, magnitude, hex ? 16 : 10);
    const bool huge = r.ec != std::errc() || magnitude > static_cast<uint64_t>(INT64_MAX);
    const int64_t v = huge ? 0 : (negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    if (huge || v < lo || v > hi) {
        why = "not in " + range_text(lo, hi);
        return false;
    }
    out = v;
    return true;
}

bool parse_decimal(const std::string &text, double lo, double hi, double &out, std::string &why)
{
    // [-]digits[.digits], at least one digit: "5", "0.25", ".5", "5."
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const char *p = begin != end && *begin == '-' ? begin + 1 : begin;
    const char *point = std::find(p, end, '.');
    const bool whole = p == point || all_digits(p, point);
    const bool fraction = point == end || point + 1 == end || all_digits(point + 1, end);
    const bool some_digit = (end - p) > (point != end ? 1 : 0);
    if (!whole || !fraction || !some_digit) {
        why = "not a number";
        return false;
    }
    // Only digits and one point are left, so strtod reads just that.
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v) || v < lo || v > hi) {
        char range[64];
        std::snprintf(range, sizeof range, "not in %g..%g", lo, hi);
        why = range;
        return false;
    }
    out = v;
    return true;
}

bool parse_address(const std::string &text, int32_t &out, std::string &why)
{
    int64_t v = 0;
    const bool number = parse_integer(text, INT32_MIN, INT32_MAX, Radix::Decimal, v, why);
    if (number && v != 0 && v <= 128) {
        out = static_cast<int32_t>(v);
        return true;
    }
    // A number out of range, huge ones included, is not in 1..128.
    why = "address " + text + " is " + (number || why.rfind("not in", 0) == 0 ? std::string("not in 1..128") : why);
    return false;
}

bool parse_duration(const std::string &text, std::chrono::milliseconds &out, std::string &why)
{
    std::string number = text;
    double scale = 1;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
    } else if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
        scale = 1000;
    }
    double v = 0;
    if (!parse_decimal(number, 0, static_cast<double>(kLongestMs) / scale, v, why)) {
        if (why != "not a number")
            why = !number.empty() && number[0] == '-' ? "negative" : "longer than an hour";
        why = text + " is " + why + "; a duration is milliseconds (500), or 500ms or 1.5s";
        return false;
    }
    out = std::chrono::milliseconds(std::llround(v * scale));
    return true;
}

std::optional<Request> parse_request(const std::string &line, std::string &error)
{
    const std::vector<std::string> w = words(line);
    Request r{Request::Stop, 0, std::nullopt, line};
    const auto bad = [&](const std::string &why) -> std::optional<Request> {
        error = "bad request \"" + line + "\": " + why;
        return std::nullopt;
    };
    // The last word, as a number in [lo, hi]; why says what went wrong.
    std::string why;
    const auto number = [&](size_t i, int64_t lo, int64_t hi, Radix radix = Radix::Decimal) {
        int64_t v = 0;
        if (w.size() != i + 1) {
            why = w.size() <= i ? "a number is missing" : "one number, then nothing";
            return false;
        }
        if (!parse_integer(w[i], lo, hi, radix, v, why)) {
            why = w[i] + " is " + why;
            return false;
        }
        r.value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    };
    if (w.empty())
        return bad("empty");
    const std::string &verb = w[0];

    if (verb == "speed") {
        r.kind = Request::Speed;
        if (!number(1, 0, 100))
            return bad("speed takes a number from 0 to 100: " + why);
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
        if (w.size() == 4 && w[2] == kFor) {
            std::chrono::milliseconds hold{};
            if (!parse_duration(w[3], hold, why))
                return bad("--for " + why);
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
            return bad("preset numbers run from 0 to 255: " + why);
        return r;
    }
    if (verb == "scan") {
        r.kind = Request::Scan;
        if (!number(1, 0, 6))
            return bad("scan takes a number from 0 to 6: " + why);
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
        std::chrono::milliseconds d{};
        if (w.size() != 2)
            return bad("wait takes one duration");
        if (!parse_duration(w[1], d, why))
            return bad("wait " + why);
        r.value = static_cast<int32_t>(d.count());
        return r;
    }
    if (verb == "move-bits" || verb == "control-bits") {
        r.kind = verb == "move-bits" ? Request::Move : Request::Control;
        if (!number(1, INT32_MIN, UINT32_MAX, Radix::DecimalOrHex))
            return bad(verb + " takes a 32-bit value, decimal or 0x hex: " + why);
        return r;
    }
    if (verb == "address") {
        r.kind = Request::Address;
        if (w.size() != 2)
            return bad("address takes one number");
        if (!parse_address(w[1], r.value, why))
            return bad(why);
        return r;
    }
    return bad("unknown request \"" + verb + "\"");
}

std::vector<std::string> group_requests(const std::vector<std::string> &args)
{
    std::vector<std::string> out;
    int wanted = 0;          // words the open request still takes
    bool may_hold = false;   // the open request is "move DIR": "--for D" may follow
    for (const std::string &a : args) {
        if (a.find(' ') != std::string::npos) {
            out.push_back(a); // quoted: a request of its own
            wanted = 0;
            may_hold = false;
            continue;
        }
        if (wanted > 0) {
            out.back() += " " + a;
            --wanted;
            may_hold = wanted == 0 && out.back().rfind("move ", 0) == 0;
            continue;
        }
        if (may_hold && a == kFor) {
            out.back() += " " + a;
            wanted = 1;
            may_hold = false;
            continue;
        }
        // A new request; a word that is no verb stands alone and is refused.
        out.push_back(a);
        wanted = 0;
        may_hold = false;
        for (const Verb &v : kVerbs)
            if (a == v.name)
                wanted = v.words;
    }
    return out;
}

std::string strip_comment(const std::string &line)
{
    std::string s = line.substr(0, line.find('#'));
    return words(s).empty() ? std::string() : s;
}

std::optional<std::vector<Request>> parse_script(std::istream &in, std::string &error)
{
    std::vector<Request> out;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = strip_comment(line);
        if (line.empty())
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
         "  wait 500ms              sleep in the host\n"
         "  address N               ptz_set_address(fd, N): another camera on the line\n"
         "  move-bits V             ptz_set_move(V), raw motion bits\n"
         "  control-bits V          ptz_set_control(V), raw control bits\n"
         "Numbers are decimal (010 is ten); V may be 0x hex. A duration is milliseconds (500),\n"
         "or 500ms or 1.5s. Address N is 1..128, or negative: the module then refuses motion.\n"
         "Axis A (0x1 left, 0x2 right) pans, axis B (0x4 up, 0x8 down) tilts; lens pairs are\n"
         "zoom (0x10/0x20), focus (0x40/0x80) and iris (0x200 open / 0x100 close).\n";
    return s;
}

std::string call_text(const CallRecord &c)
{
    if (c.call == Call::SetAddress)
        return c.entry_point + "(" + std::to_string(c.fd) + ", " + std::to_string(c.argument) + ")";
    const bool bits = c.call == Call::SetMove || c.call == Call::SetControl;
    return c.entry_point + "(" + (bits ? hex32(c.argument) : std::to_string(c.argument)) + ")";
}

std::vector<CallRecord> perform(const ModuleApi &api, const Request &request, std::ostream &out,
                                const PerformContext &context)
{
    std::vector<CallRecord> calls;
    const auto record = [&](CallRecord rec) {
        out << call_text(rec) << " = " << rec.result << "\n";
        std::istringstream said(rec.module_stderr);
        for (std::string line; std::getline(said, line);)
            out << "  module: " << line << "\n";
        out.flush();
        if (context.on_call)
            context.on_call(rec);
        calls.push_back(rec);
    };
    const auto timed = [&](auto fn) {
        StderrCapture capture;
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = fn();
        const double blocked = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return std::tuple{result, capture.finish(), blocked};
    };
    const auto call = [&](const char *name, Call kind, int32_t (*fn)(int32_t), int32_t arg) {
        auto [result, said, blocked] = timed([&] { return fn(arg); });
        record(CallRecord{name, kind, arg, result, said, blocked});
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
        out << "wait " << request.value << " ms" << std::endl;
        sleep_unless_stopped(std::chrono::milliseconds(request.value));
        break;
    case Request::Address: {
        auto [result, said, blocked] = timed([&] { return api.set_address(context.line_fd, request.value); });
        CallRecord rec{"ptz_set_address", Call::SetAddress, request.value, result, said, blocked};
        rec.fd = context.line_fd;
        record(rec);
        break;
    }
    }
    return calls;
}

} // namespace tavo
