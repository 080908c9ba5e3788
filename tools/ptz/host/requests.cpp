/*
 * Turns words a person typed into Request values, and those into calls on the module. Command-line
 * words are first joined by group_requests; parse_request then matches a line to a table row,
 * checks its argument and keeps a pointer to the row, which perform follows to the entry point.
 * The help, the manual and the bit legend are built from the same rows, so a new row shows up
 * there too. A bad request comes back as a Refusal, while a mistake in the table or in a form
 * asked for by name goes to fault(). Nothing is kept between calls but the table, built on first
 * use.
 */
#include "ptz/host/requests.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "ptz/process/reporter.h"
#include "ptz/process/signals.h"
#include "support/protocol_table.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

constexpr const char *kFor = "--for";

// Splits on runs of whitespace, so tabs and a carriage return at the end of a line fall away. A
// blank line gives an empty vector, which callers test for.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Pads to at least four digits: 1 gives 0x0001. The cast prints a negative value as its bit
// pattern, so -1 gives 0xFFFFFFFF, ten characters that fit the buffer.
std::string hex32(int32_t v)
{
    char buf[16];
    (void)std::snprintf(buf, sizeof buf, "0x%04X", static_cast<uint32_t>(v));
    return buf;
}

} // namespace

// The rows are static because Request and RequestVerb keep pointers to them: take them by
// reference, never from a copy. Rows of one verb must stand together (request_verbs faults
// otherwise) and agree on argument kind and may_hold, since usage() reads both from the first row.
const std::vector<RequestForm> &request_forms()
{
    // Raw bits may be typed signed or unsigned, so the range joins both: -1 and 0xFFFFFFFF are
    // each accepted and end up as the same 32 bits.
    constexpr int64_t kAnyBits[] = {INT32_MIN, UINT32_MAX};
    static const std::vector<RequestForm> forms = {
        {"speed", nullptr, Arg::Number, kSpeedLow, kSpeedHigh, 0, true, Call::SetSpeed, false, ""},
        {"move", "left", Arg::None, 0, 0, TAVO_PAN_LEFT, true, Call::SetMove, true, ""},
        {"move", "right", Arg::None, 0, 0, TAVO_PAN_RIGHT, true, Call::SetMove, true, ""},
        {"move", "up", Arg::None, 0, 0, TAVO_TILT_UP, true, Call::SetMove, true, ""},
        {"move", "down", Arg::None, 0, 0, TAVO_TILT_DOWN, true, Call::SetMove, true, ""},
        {"move", "up-left", Arg::None, 0, 0, TAVO_TILT_UP | TAVO_PAN_LEFT, true, Call::SetMove, true, ""},
        {"move", "up-right", Arg::None, 0, 0, TAVO_TILT_UP | TAVO_PAN_RIGHT, true, Call::SetMove, true, ""},
        {"move", "down-left", Arg::None, 0, 0, TAVO_TILT_DOWN | TAVO_PAN_LEFT, true, Call::SetMove, true, ""},
        {"move", "down-right", Arg::None, 0, 0, TAVO_TILT_DOWN | TAVO_PAN_RIGHT, true, Call::SetMove, true, ""},
        {"stop", nullptr, Arg::None, 0, 0, 0, true, Call::SetMove, false, "the full stop: pan, tilt and lens"},
        {"zoom", "in", Arg::None, 0, 0, TAVO_ZOOM_IN, true, Call::SetControl, false, ""},
        {"zoom", "out", Arg::None, 0, 0, TAVO_ZOOM_OUT, true, Call::SetControl, false, ""},
        {"focus", "near", Arg::None, 0, 0, TAVO_FOCUS_NEAR, true, Call::SetControl, false, ""},
        {"focus", "far", Arg::None, 0, 0, TAVO_FOCUS_FAR, true, Call::SetControl, false, ""},
        {"iris", "open", Arg::None, 0, 0, TAVO_IRIS_OPEN, true, Call::SetControl, false, ""},
        {"iris", "close", Arg::None, 0, 0, TAVO_IRIS_CLOSE, true, Call::SetControl, false, ""},
        {"lens", "stop", Arg::None, 0, 0, 0, true, Call::SetControl, false, "the full stop: pan and tilt too"},
        {"preset", "save", Arg::Number, kPresetLow, kPresetHigh, 0, true, Call::PresetInput, false, ""},
        {"preset", "go", Arg::Number, kPresetLow, kPresetHigh, 0, true, Call::PresetMove, false, ""},
        {"scan", nullptr, Arg::Number, protocol::kScanLow, protocol::kScanHigh, 0, true, Call::Autoscan, false, ""},
        {"menu", "open", Arg::None, 0, 0, 1, true, Call::Menu, false, ""},
        {"menu", "close", Arg::None, 0, 0, 0, true, Call::Menu, false, ""},
        {"wait", nullptr, Arg::Duration, 0, 0, 0, false, Call::SetMove, false, "sleep in the host"},
        {"address", nullptr, Arg::Address, kAddressLow, kAddressHigh, 0, true, Call::SetAddress, false,
         "another camera on the line"},
        {"move-bits", nullptr, Arg::Bits, kAnyBits[0], kAnyBits[1], 0, true, Call::SetMove, false, "raw motion bits"},
        {"control-bits", nullptr, Arg::Bits, kAnyBits[0], kAnyBits[1], 0, true, Call::SetControl, false,
         "raw control bits"},
    };
    return forms;
}

namespace {

// Compares text, not pointers, and keeps the table's order. An unknown verb gives an empty list,
// which must be ruled out before usage() is called.
std::vector<const RequestForm *> forms_of(const std::string &verb)
{
    std::vector<const RequestForm *> out;
    for (const RequestForm &f : request_forms())
        if (verb == f.verb)
            out.push_back(&f);
    return out;
}

const char *placeholder(Arg arg)
{
    switch (arg) {
    case Arg::Number:
    case Arg::Address: return "N";
    case Arg::Bits: return "V";
    case Arg::Duration: return "DURATION";
    // No break-out value is needed here: the callers test for Arg::None first, and the empty
    // string below only completes the function.
    case Arg::None: break;
    }
    return "";
}

// The forms of a verb in one line: "preset save|go N", "move left|right|... [--for DURATION]".
std::string usage(const std::vector<const RequestForm *> &forms)
{
    // The list must not be empty. For preset the steps give "preset", then " save", then "|go",
    // then " N".
    std::string out = forms[0]->verb;
    // Stops at the first form without a fixed word, so "speed" goes straight on to its argument.
    for (size_t i = 0; i < forms.size() && forms[i]->word != nullptr; ++i)
        out += (i == 0 ? " " : "|") + std::string(forms[i]->word);
    if (forms[0]->arg != Arg::None)
        out += std::string(" ") + placeholder(forms[0]->arg);
    if (forms[0]->may_hold)
        out += std::string(" [") + kFor + " DURATION]";
    return out;
}

// The words a verb's forms take after it, "--for DURATION" left out.
size_t words_after(const std::vector<const RequestForm *> &forms)
{
    // Counts the longest form: 0 for stop, 1 for "move left" or "speed N", 2 for "preset go N".
    // group_requests relies on this to know where a request ends.
    size_t n = 0;
    for (const RequestForm *f : forms)
        n = std::max(n, static_cast<size_t>((f->word != nullptr ? 1 : 0) + (f->arg != Arg::None ? 1 : 0)));
    return n;
}

// The requests "--for DURATION" may follow, in their usage form.
std::string hold_takers()
{
    std::vector<std::string> verbs;
    // A verb has several rows, so it is noted once and its usage line then covers all its words.
    for (const RequestForm &f : request_forms())
        if (f.may_hold && std::find(verbs.begin(), verbs.end(), f.verb) == verbs.end())
            verbs.emplace_back(f.verb);
    std::string takers;
    for (const std::string &verb : verbs)
        takers += (takers.empty() ? "" : "; ") + usage(forms_of(verb));
    return takers;
}

} // namespace

std::string spelled(const RequestForm &f)
{
    std::string out = f.verb;
    if (f.word != nullptr)
        out += std::string(" ") + f.word;
    if (f.arg != Arg::None)
        out += std::string(" ") + placeholder(f.arg);
    return out;
}

// Builds a request without the parser: the value is not checked against the row's range, and is
// ignored when the form takes no argument. The text is rebuilt as if typed, so "address" with 3
// gives "address 3" in the call records.
Request request_for(const char *verb, const char *word, int32_t value)
{
    for (const RequestForm *f : forms_of(verb)) {
        // Either both words are null or both are set; settling that first keeps a null pointer out
        // of the string comparison.
        if ((f->word == nullptr) != (word == nullptr) || (word != nullptr && std::string(word) != f->word))
            continue;
        Request r{f, f->arg == Arg::None ? f->value : value, std::nullopt, f->verb};
        if (f->word != nullptr)
            r.text += std::string(" ") + f->word;
        if (f->arg != Arg::None)
            r.text += " " + std::to_string(value);
        return r;
    }
    fault(std::string("no request form \"") + verb + (word != nullptr ? std::string(" ") + word : "") + "\"");
}

// Reads left to right, with next as the index of the first word not yet used. After the verb come
// the fixed word, the argument and the hold, and whatever is left over then is refused.
Expected<Request> parse_request(const std::string &line)
{
    const std::vector<std::string> w = words(line);
    // Quotes the whole line in front of the reason, so refusals from the number parsers also show
    // where they came from.
    const auto bad = [&](Refused kind, const std::string &why) -> Expected<Request> {
        return Refusal{kind, "bad request \"" + line + "\": " + why};
    };
    if (w.empty())
        return bad(Refused::Malformed, "empty");
    const std::vector<const RequestForm *> forms = forms_of(w[0]);
    // Tested before the unknown verb: "--for" is in no row, and would otherwise be reported as an
    // unknown request with no hint of where it belongs.
    if (w[0] == kFor)
        return bad(Refused::Malformed, std::string(kFor) + " follows the request it times: " + hold_takers());
    if (forms.empty())
        return bad(Refused::Unknown, "unknown request \"" + w[0] + "\"");
    // The first row speaks for the verb: if it has a fixed word, one is required, and the loop
    // below picks the row that matches it.
    const RequestForm *form = forms[0];
    size_t next = 1;
    if (form->word != nullptr) {
        if (w.size() < 2)
            return bad(Refused::Malformed, "the form is " + usage(forms));
        form = nullptr;
        for (const RequestForm *f : forms)
            if (w[1] == f->word)
                form = f;
        if (form == nullptr)
            return bad(Refused::Unknown, "unknown word \"" + w[1] + "\"; the form is " + usage(forms));
        next = 2;
    }
    // Starts with the row's own value, which stands for a form without an argument and is
    // overwritten below for the others.
    Request r{form, form->value, std::nullopt, line};
    if (form->arg != Arg::None) {
        if (w.size() <= next)
            return bad(Refused::Malformed, "the form is " + usage(forms));
        const std::string &a = w[next++];
        switch (form->arg) {
        case Arg::Number:
        case Arg::Bits: {
            const auto v = parse_integer(a, form->lo, form->hi, form->arg == Arg::Bits ? Radix::DecimalOrHex : Radix::Decimal);
            if (!v)
                return bad(v.refusal().kind, v.refusal().text);
            // Goes through uint32_t to keep the low 32 bits: 0xFFFFFFFF is read as 4294967295 and
            // becomes -1, the same pattern. A plain number within its row's range is unchanged.
            r.value = static_cast<int32_t>(static_cast<uint32_t>(*v));
            break;
        }
        case Arg::Address: {
            // The range is parse_address's own; the row's lo and hi serve only the help text for
            // this kind.
            const auto v = parse_address(a);
            if (!v)
                return bad(v.refusal().kind, v.refusal().text);
            r.value = *v;
            break;
        }
        case Arg::Duration: {
            const auto d = parse_duration(a);
            if (!d)
                return bad(d.refusal().kind, std::string(form->verb) + " " + d.refusal().text);
            // Carried as milliseconds, so "wait 1.5s" holds 1500. The hour named in the help is
            // 3600000, well within 32 bits.
            r.value = static_cast<int32_t>(d->count());
            break;
        }
        case Arg::None: break;
        }
    }
    // Comes before the general length check, so that "stop --for 2s" is told which requests take a
    // hold instead of just seeing its own form.
    if (!form->may_hold && w.size() > next && w[next] == kFor)
        return bad(Refused::Malformed, "\"" + spelled(*form) + "\" takes no " + kFor + "; it follows " + hold_takers());
    // Needs exactly two words left. For "move left --for 2s", next is 2 and the size is 4; with
    // the duration missing or a word too many, next stays put and the check below refuses the
    // line.
    if (form->may_hold && w.size() == next + 2 && w[next] == kFor) {
        const auto d = parse_duration(w[next + 1]);
        if (!d)
            return bad(d.refusal().kind, std::string(kFor) + " " + d.refusal().text);
        // A duration of 0 still sets the optional, so "--for 0" sends the stop right after the
        // move.
        r.hold = *d;
        next += 2;
    }
    if (w.size() != next)
        return bad(Refused::Malformed, "the form is " + usage(forms));
    return r;
}

// Only counts words and leaves judging them to parse_request. "preset go 3 stop" opens preset with
// 2 words wanted, takes "go" and "3", and so starts a new request at "stop".
std::vector<std::string> group_requests(const std::vector<std::string> &args)
{
    std::vector<std::string> out;
    size_t wanted = 0; // words the open request still takes
    for (const std::string &a : args) {
        if (a.find(' ') != std::string::npos) {
            out.push_back(a); // quoted: a request of its own
            // Closes an unfinished request too: preset followed by a quoted "go 3" stays two
            // requests, and neither gets the other's words.
            wanted = 0;
            continue;
        }
        // Takes the word whatever it is, even a verb or "--for": "speed stop" becomes one request,
        // refused later for its number.
        if (wanted > 0) {
            out.back() += " " + a;
            --wanted;
            continue;
        }
        // "--for D" joins the request before it, which says whether it takes one.
        if (a == kFor && !out.empty()) {
            out.back() += " " + a;
            // One more word, the duration. The request before may also be a quoted one, as in
            // "move left" --for 2s.
            wanted = 1;
            continue;
        }
        // A new request; a word that is no verb stands alone and is refused.
        out.push_back(a);
        const std::vector<const RequestForm *> forms = forms_of(a);
        wanted = forms.empty() ? 0 : words_after(forms);
    }
    return out;
}

std::string strip_comment(const std::string &line)
{
    // The first '#' ends the line wherever it stands, even inside a word; there is no way to
    // escape it. Without one, find gives npos and the whole line is kept.
    std::string s = line.substr(0, line.find('#'));
    // Only a line of nothing but whitespace becomes empty; otherwise spaces are left in place, as
    // parse_request skips them.
    return words(s).empty() ? std::string() : s;
}

namespace {

// Clearing the lowest set bit leaves 0 only when there was just one: 4 & 3 is 0, but 6 & 5 is 4.
// Zero, the value of the stops, is excluded by name.
bool one_bit(int32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string short_hex(int32_t v)
{
    char buf[16];
    (void)std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(v));
    return buf;
}

// What a form does, as the help and the manual say it.
std::string form_does(const RequestForm &f)
{
    // A wait makes no call, so its row's entry point means nothing and must not be shown.
    if (!f.calls)
        return f.note;
    // A form without an argument is shown as the exact call the trace would print; one with an
    // argument has no value yet, so its placeholder stands in.
    std::string does = f.arg == Arg::None ? call_text(CallRecord{f.call, f.value})
                                          : entry_point_name(f.call) +
                                                std::string(f.call == Call::SetAddress ? "(fd, " : "(") +
                                                placeholder(f.arg) + ")";
    // Raw bits get no range here; bit_legend tells what they may be.
    if (f.arg == Arg::Number || f.arg == Arg::Address)
        does += ", N " + std::to_string(f.lo) + ".." + std::to_string(f.hi);
    // Notes are read without a null test, so a row with nothing to say needs "" and not nullptr.
    if (*f.note != '\0')
        does += std::string(": ") + f.note;
    return does;
}

} // namespace

std::string request_help()
{
    std::string s = "Requests:\n";
    for (const RequestForm &f : request_forms()) {
        // A longer row is cut at 159 characters, losing its newline, so notes must stay short.
        char line[160];
        (void)std::snprintf(line, sizeof line, "  %-22s  %s\n", spelled(f).c_str(), form_does(f).c_str());
        s += line;
    }
    s += "A move may end with --for DURATION: the move, then the stop after that long.\n"
         "Numbers are decimal (010 is ten); V may be 0x hex. A duration is milliseconds (500),\n"
         "or 500ms or 1.5s, from 0 to an hour.\n";
    return s + bit_legend();
}

std::vector<RequestVerb> request_verbs()
{
    std::vector<RequestVerb> verbs;
    for (const RequestForm &f : request_forms()) {
        // Comparing with the last verb alone is enough to group rows that stand together; the
        // search below catches a verb that turns up again later.
        if (verbs.empty() || std::string(verbs.back().verb) != f.verb) {
            if (std::any_of(verbs.begin(), verbs.end(), [&](const RequestVerb &v) { return std::string(v.verb) == f.verb; }))
                fault(std::string("the request table splits the forms of \"") + f.verb + "\"");
            verbs.push_back({f.verb, {}});
        }
        // The loop goes by reference, so this is the address of the table's row and outlives the
        // returned list.
        verbs.back().forms.push_back(&f);
    }
    return verbs;
}

std::string verb_usage(const RequestVerb &verb) { return usage(verb.forms); }

std::string bit_legend()
{
    std::string legend;
    for (const RequestForm &raw : request_forms()) {
        if (raw.arg != Arg::Bits)
            continue;
        std::string line = std::string(raw.verb) + ":";
        const char *verb = nullptr;
        for (const RequestForm &f : request_forms()) {
            // Keeps the named forms that reach the same entry point with a single bit. The
            // diagonals, which combine two directions, drop out, as do the stops; "menu open"
            // passes 1 but goes to another entry point.
            if (f.call != raw.call || f.arg != Arg::None || !one_bit(f.value))
                continue;
            // A space opens the list, a comma joins words of one verb, and a semicolon starts the
            // next verb, whose name is then written once: "zoom in ..., out ...; focus near ...".
            line += verb == nullptr ? " " : std::string(f.verb) == verb ? ", " : "; ";
            if (verb == nullptr || std::string(f.verb) != verb)
                line += std::string(f.verb) + " ";
            verb = f.verb;
            // The word is used without a null test, so a one-bit form of these entry points must
            // have one.
            line += std::string(f.word) + " " + short_hex(f.value);
        }
        legend += line + "\n";
    }
    return legend;
}

std::string request_manual()
{
    std::string md;
    for (const RequestVerb &v : request_verbs()) {
        const RequestForm &first = *v.forms.front();
        md += "- `" + verb_usage(v) + "`: ";
        // A verb with one form is already named by its usage; with several, each description needs
        // its fixed word in front to tell them apart.
        if (v.forms.size() == 1) {
            md += form_does(first);
        } else {
            std::string each;
            for (const RequestForm *f : v.forms)
                each += (each.empty() ? "" : ", ") + std::string(f->word != nullptr ? f->word : "") + " " + form_does(*f);
            md += each;
        }
        md += "\n";
    }
    md += "\nThe bits of the raw requests:\n\n";
    std::istringstream legend(bit_legend());
    // Cuts each legend line at its first colon to mark up the name before it, so bit_legend must
    // keep the "name:" start.
    for (std::string line; std::getline(legend, line);)
        md += "- `" + line.substr(0, line.find(':')) + "`:" + line.substr(line.find(':') + 1) + "\n";
    return md;
}

std::string call_text(const CallRecord &c)
{
    const std::string name = entry_point_name(c.call);
    if (c.call == Call::SetAddress)
        return name + "(" + std::to_string(c.fd) + ", " + std::to_string(c.argument) + ")";
    // Motion and control values are sets of bits and read best in hex; presets, speeds and the
    // rest stay decimal.
    const bool bits = c.call == Call::SetMove || c.call == Call::SetControl;
    return name + "(" + (bits ? hex32(c.argument) : std::to_string(c.argument)) + ")";
}

// Returns the records of the calls made: none for a wait, one for a plain request, two for a hold
// that ran to its stop. context.calls must be set for a request that calls; the two hooks may be
// empty.
std::vector<CallRecord> perform(const Request &request, const PerformContext &context)
{
    std::vector<CallRecord> calls;
    // Fills in the request and reason before the hook sees the record. Returns false only when the
    // line was given up on; the module's own result is recorded but not judged here.
    const auto call = [&](Call which, int32_t arg) {
        CallRecord rec = context.calls->call(which, arg, context.line);
        rec.request = request.text;
        rec.reason = context.reason;
        if (context.on_call)
            context.on_call(rec);
        calls.push_back(rec);
        return !rec.line_held;
    };
    const RequestForm &f = *request.form;
    if (!f.calls) {
        const std::chrono::milliseconds d(request.value);
        if (context.on_wait)
            context.on_wait(d);
        // Returns early on a stop signal, and the result is dropped: a caller with more requests
        // to make has to ask stop_requested() itself.
        sleep_unless_stopped(d);
        return calls;
    }
    // The order of the test matters: the call is made first, and if the line was held, neither the
    // sleep nor the second call follows.
    if (call(f.call, request.value) && request.hold) {
        // A stop request cuts the hold short; the stop goes out all the same.
        sleep_unless_stopped(*request.hold);
        // Zero through the same entry point is the stop: the table's "stop" row is also SetMove
        // with 0.
        call(f.call, 0);
    }
    return calls;
}

} // namespace tavo
