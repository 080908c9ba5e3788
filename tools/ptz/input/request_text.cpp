// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/request_text.h"

#include <cstdio>
#include <sstream>

#include "ptz/base/module_calls.h"
#include "ptz/input/requests.h"

namespace tavo {
namespace {

// Words the request table for people, as help, bit legend and manual, so that a new row shows up
// without a change here. form_does describes a single row for both request_help and
// request_manual, and both end with bit_legend, whose lines request_manual takes apart again for
// Markdown. one_bit picks the rows for the legend: 8 & 7 is 0, so 8 passes, while 6 & 5 is 4, so 6
// does not.
bool one_bit(int32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string short_hex(int32_t v)
{
    // The cast shows a negative value as its bit pattern. "0x", eight digits and the terminator
    // take 11 of the 16 bytes.
    char buf[16];
    (void)std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(v));
    return buf;
}

const char *placeholder_of(const RequestForm &f) { return f.arg == Arg::Bits ? "V" : "N"; }

// What a form does, as the help and the manual say it.
std::string form_does(const RequestForm &f)
{
    // A wait makes no call, so its note is the whole description.
    if (!f.call)
        return f.note;
    std::string does = f.arg == Arg::None ? call_text(CallRecord{*f.call, f.value})
                                          : entry_point_name(*f.call) +
                                                std::string(f.kind == RequestKind::Address ? "(fd, " : "(") +
                                                placeholder_of(f) + ")";
    if (f.arg == Arg::Number || f.arg == Arg::Address)
        does += ", N " + std::to_string(f.lo) + ".." + std::to_string(f.hi);
    if (*f.note != '\0')
        does += std::string(": ") + f.note;
    return does;
}

} // namespace

std::string request_help()
{
    std::string s = "Requests:\n";
    for (const RequestForm &f : request_forms()) {
        // snprintf cuts a longer line at 159 characters and its newline with it, so notes in the
        // table have to stay short.
        char line[160];
        (void)std::snprintf(line, sizeof line, "  %-22s  %s\n", spelled(f).c_str(), form_does(f).c_str());
        s += line;
    }
    s += "A move may end with --for DURATION: the move, then the stop after that long on the wire.\n"
         "Numbers are decimal (010 is ten); V may be 0x hex. A duration is milliseconds (500),\n"
         "or 500ms or 1.5s, from 0 to an hour.\n";
    return s + bit_legend();
}

std::string bit_legend()
{
    std::string legend;
    for (const RequestForm &raw : request_forms()) {
        if (raw.kind != RequestKind::Bits)
            continue;
        std::string line = std::string(raw.verb) + ":";
        const char *verb = nullptr;
        for (const RequestForm &f : request_forms()) {
            // Keeps the rows that share the raw request's entry point and set a single bit. The
            // full stop passes 0 and drops out, which also keeps a null word from reaching the
            // std::string below.
            if (f.call != raw.call || f.arg != Arg::None || !one_bit(f.value))
                continue;
            // A comma parts words of the same verb and a semicolon starts the next verb, as in
            // "zoom in ..., out ...; focus near ...".
            line += verb == nullptr ? " " : std::string(f.verb) == verb ? ", " : "; ";
            if (verb == nullptr || std::string(f.verb) != verb)
                line += std::string(f.verb) + " ";
            verb = f.verb;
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
        md += "- `" + verb_usage(v) + "`: ";
        if (v.forms.size() == 1) {
            md += form_does(*v.forms.front());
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
    // Cuts at the first colon, which bit_legend puts right after the raw verb, so that the verb
    // alone is set as code.
    for (std::string line; std::getline(legend, line);)
        md += "- `" + line.substr(0, line.find(':')) + "`:" + line.substr(line.find(':') + 1) + "\n";
    return md;
}

} // namespace tavo
