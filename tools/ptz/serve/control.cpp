// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/control.h"

#include <algorithm>
#include <cmath>

#include "ptz/base/process/reporter.h"
#include "ptz/input/numbers.h"
#include "support/host_ranges.h"
#include "support/module_model.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

// The pad's travel below which it is at rest: a thumb never rests at the
// exact middle.
constexpr double kRest = 0.1;

// Eight directions, a sector of 45 degrees each; up is positive tilt.
Direction direction_of(double pan, double tilt)
{
    // Counter-clockwise from the right, so that index k stands for the angle k * 45 degrees.
    // direction_of indexes by angle, so the order must stay as it is.
    constexpr Direction kSectors[] = {Direction::Right, Direction::UpRight,  Direction::Up,   Direction::UpLeft,
                                      Direction::Left,  Direction::DownLeft, Direction::Down, Direction::DownRight};
    const double turns = std::atan2(tilt, pan) / (2 * M_PI);
    // Rounding centres each sector on its direction: Right covers -22.5 to 22.5 degrees. With pan
    // 0 and tilt -1, turns is -0.25 and sector -2.
    const long sector = std::lround(turns * 8);
    // A remainder keeps its sign in C++, so 8 is added before the second one: -2 becomes 6, Down.
    // Left is reached as both 4 and -4.
    return kSectors[((sector % 8) + 8) % 8];
}

// Compact, so a message stays on one line. Bytes that are not valid UTF-8 are replaced, where the
// library's default handler would throw.
std::string dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace

// Counting starts from the session's present number, so that tick() does not take an earlier
// suspension for a new one.
Control::Control(Session &session, PanelLog &log, const Site *site, Replies &out, ControlLimits limits)
    : session_(session), log_(log), site_(site), out_(out), limits_(limits), suspensions_(session.suspensions())
{
}

std::string Control::label(ClientKey c) const
{
    const auto it = clients_.find(c);
    return it == clients_.end() ? "" : it->second.label;
}

void Control::to_tabs(const Json &message)
{
    const std::string text = dump(message);
    for (const auto &[key, client] : clients_)
        if (!key.script)
            out_.send(key, text);
}

// Every request the server makes goes through here: on the session, its
// calls shown to every tab as they went out.
bool Control::made(ClientKey by, const Request &r, const std::string &why, Outcome &out, const std::string &reason)
{
    // The log is emptied right after the request, so what it holds belongs to this request and is
    // shown under its name.
    const bool made = session_.make(r, reason);
    PanelLog::Taken t = log_.take();
    if (!t.calls.empty())
        to_tabs({{"type", "calls"}, {"by", label(by)}, {"why", why}, {"calls", t.calls}});
    // The answer carries the records alone; the frames go only to the tabs.
    for (const Json &c : t.calls)
        out.calls.push_back(c.at("record"));
    out.problems.insert(out.problems.end(), t.problems.begin(), t.problems.end());
    // Success needs both: the session took the request, and no problem was logged while it ran.
    const bool ok = made && t.problems.empty();
    if (!ok && out.error.empty())
        out.error = !t.problems.empty() ? t.problems.front() : "the session has ended: nothing more is sent";
    // One Outcome may gather several requests, as in take(). A single failure marks the whole, and
    // the first error is the one kept.
    out.ok = out.ok && ok;
    return ok;
}

// The one way a hold ends: the lease ends, and its camera gets the stop,
// a stop the tool makes, named for why the hold ended.
void Control::end_hold(const std::string &why, Outcome &out)
{
    // end() says whether anything was held, so callers may call this without checking: with no
    // hold, no stop goes out. The stop is made under an empty key, not in a client's name.
    if (lease_.end())
        made(ClientKey{}, requests::stop(), why, out, "stop, the hold ended: " + why);
}

void Control::hold_drive(ClientKey from, double pan, double tilt, Outcome &out)
{
    // The longer axis counts, not the diagonal's length: pan 1 with tilt 1 is full travel, 1, not
    // 1.41.
    const double travel = std::max(std::fabs(pan), std::fabs(tilt));
    if (travel < kRest) {
        end_hold("the pad at rest", out);
        return;
    }
    Hold h;
    h.direction = direction_of(pan, tilt);
    // Half travel gives half of kSpeedHigh. The clamp covers travel beyond 1 and keeps the speed
    // from reaching 0.
    h.speed = std::clamp(static_cast<int>(std::lround(travel * kSpeedHigh)), 1, kSpeedHigh);
    const auto until = Clock::now() + limits_.lease;
    const Hold &now = lease_.hold();
    // Speeds within one band share a code, so a small thumb movement only renews the lease and
    // sends nothing. The holder is tested first because hold() still returns the old hold after a
    // lease has ended.
    if (lease_.held_by(from) && !now.lens && now.direction == h.direction &&
        speed_band(now.speed).code == speed_band(h.speed).code) {
        lease_.renew(until);
        return;
    }
    // A change of direction sends the new move without a stop between; only a lens drive is
    // stopped first.
    if (lease_.held() && now.lens)
        end_hold("a drive instead of the lens", out);
    // The speed goes out before the move, and only when its band differs from the session's. If it
    // fails, no move is made and an earlier hold keeps its old deadline.
    if (speed_band(h.speed).code != session_.speed_code() && !made(from, requests::speed(h.speed), "", out))
        return;
    // Granted only once the move has gone out. After a failure an earlier hold is not renewed, so
    // it still lapses into a stop.
    if (made(from, requests::move(h.direction), "", out))
        lease_.grant(from, h, until);
}

void Control::hold_lens(ClientKey from, LensDrive drive, Outcome &out)
{
    const auto until = Clock::now() + limits_.lease;
    if (lease_.held_by(from) && lease_.hold().lens && lease_.hold().drive == drive) {
        lease_.renew(until);
        return;
    }
    // Anything but the same lens drive by the same client ends what is held, a drive included,
    // before the new one starts.
    end_hold("another hold", out);
    Hold h;
    h.lens = true;
    h.drive = drive;
    if (made(from, requests::lens(drive), "", out))
        lease_.grant(from, h, until);
}

// A take-over stops every camera that may be moving before anyone else drives.
void Control::take(ClientKey from, Outcome &out)
{
    if (controller_ == from)
        return;
    const std::string why = "taken over by " + label(from);
    end_hold(why, out);
    // Kept now, because the loop below may select other cameras.
    const int bound = session_.address();
    const std::string reason = "stop, " + why;
    for (const int32_t camera : session_.cameras_moving()) {
        // A stop goes to the selected camera, so each one is selected first unless it already is.
        // With camera 1 bound and 1 and 3 moving: stop, address 3, stop, then address 1 again
        // below.
        if (camera != session_.address())
            made(from, requests::address(camera), why, out, reason);
        made(from, requests::stop(), why, out, reason);
    }
    if (session_.address() != bound && bound != 0)
        made(from, requests::address(bound), why, out, "bind, " + why);
    // The former controller is told before it is replaced. Script clients get their messages under
    // "event", tabs under "type".
    if (controller_) {
        const Json lost = controller_->script ? Json{{"event", "control-lost"}, {"to", label(from)}}
                                              : Json{{"type", "control-lost"}, {"to", label(from)}};
        out_.send(*controller_, dump(lost));
    }
    controller_ = from;
    say(label(from) + " controls");
}

// A preset or a camera named on the page: by the site's name, or its number.
Expected<Request> Control::targeted(const PanelMessage &m) const
{
    if (m.op == PanelMessage::Op::Camera) {
        const auto a = site_address(site_, m.target);
        if (!a)
            return a.refusal();
        return requests::address(*a);
    }
    // The name is tried before the number, so a preset named "5" wins over preset 5. Without a
    // site, or with a camera it does not list, only numbers work.
    const SiteCamera *here = site_ != nullptr ? site_->camera_at(session_.address()) : nullptr;
    std::optional<int> number = here != nullptr ? here->preset_named(m.target) : std::nullopt;
    if (!number) {
        const auto n = parse_integer(m.target, kPresetLow, kPresetHigh);
        if (!n)
            return Refusal{n.refusal().kind, "\"" + m.target + "\" is no preset of " +
                                                 (site_ != nullptr ? site_->camera_label(session_.address()) : "the camera") +
                                                 ": " + n.refusal().text};
        number = static_cast<int>(*n);
    }
    // act() has handled the other operations by now, so what is not PresetGo here is a save.
    return m.op == PanelMessage::Op::PresetGo ? requests::preset_go(*number) : requests::preset_save(*number);
}

void Control::act(ClientKey from, const PanelMessage &m, Outcome &out)
{
    switch (m.op) {
    case PanelMessage::Op::Hold: hold_drive(from, m.pan, m.tilt, out); return;
    case PanelMessage::Op::Lens: hold_lens(from, m.lens, out); return;
    case PanelMessage::Op::Release: end_hold("released", out); return;
    case PanelMessage::Op::Stop:
        // The lease is ended directly, since end_hold would send a second stop. The stop itself
        // goes out even when nothing is held.
        lease_.end();
        made(from, requests::stop(), "", out);
        return;
    case PanelMessage::Op::Take: take(from, out); return;
    default: break;
    }
    // Resolved before the hold ends: an unknown name is refused and leaves the current drive
    // running.
    const auto r = targeted(m);
    if (!r) {
        out.ok = false;
        out.error = r.refusal().text;
        return;
    }
    // Stopped while the held camera is still the selected one; a Camera request would change that.
    end_hold("the next request", out);
    made(from, *r, "", out);
}

// A stop is never held back; anything else beyond the tab's rate is refused,
// and said so at most once a second.
bool Control::allowed(ClientKey from, Client &c, const PanelMessage &m)
{
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - c.filled).count();
    // Tokens refill with time, up to one second's worth. At 40 a second, an empty store has 2
    // tokens after 50 ms.
    c.tokens = std::min(limits_.messages_per_second, c.tokens + seconds * limits_.messages_per_second);
    c.filled = now;
    if (m.stops() || c.tokens >= 1) {
        // A stop also spends a token, but may come with none left, so the count is held at 0.
        c.tokens = std::max(0.0, c.tokens - 1);
        return true;
    }
    if (now - c.last_refusal >= std::chrono::seconds(1)) {
        c.last_refusal = now;
        out_.send(from, dump({{"type", "error"}, {"error", "too many messages: this one and those after it within "
                                                            "a second are dropped (a stop never is)"}}));
    }
    return false;
}

void Control::ack(ClientKey to, const std::optional<int64_t> &id, const std::string &op, const Outcome &out)
{
    Json a{{"type", "ack"}, {"op", op}, {"ok", out.ok}, {"calls", out.calls}, {"problems", out.problems}};
    if (id)
        a["id"] = *id;
    if (!out.ok)
        a["error"] = out.error;
    out_.send(to, dump(a));
}

void Control::panel_message(ClientKey from, const std::string &text)
{
    const auto it = clients_.find(from);
    if (it == clients_.end())
        return;
    const auto m = read_panel_message(text);
    if (!m) {
        out_.send(from, dump({{"type", "error"}, {"error", "bad message: " + m.refusal().text}}));
        return;
    }
    // The message is read first because allowed() must know whether it is a stop.
    if (!allowed(from, it->second, *m))
        return;
    Outcome out;
    // From a tab that does not control, only Take goes further.
    if (m->op != PanelMessage::Op::Take && controller_ != from) {
        out.ok = false;
        out.error = "watching: " + (controller_ ? label(*controller_) + " controls" : std::string("nobody controls")) +
                    "; take control first";
    } else {
        act(from, *m, out);
    }
    // A renewal that made no call needs no answer, unless the page asked for one.
    if (m->id || !out.ok || !out.calls.empty())
        ack(from, m->id, m->word, out);
}

namespace {

bool lasting(const Request &r) { return (r.kind() == RequestKind::Move && !r.hold) || r.kind() == RequestKind::Lens; }

std::optional<std::chrono::milliseconds> duration_of(const Request &r)
{
    if (r.hold)
        return *r.hold;
    if (r.kind() == RequestKind::Wait)
        return std::chrono::milliseconds(r.value);
    return std::nullopt;
}

} // namespace

// A script client's request: it ends the client's hold, and a move without
// --for (or a lens drive) is held until the next one, the client gone, or
// the hold limit. No request outlasts the hold limit: it would hold up
// every other client.
void Control::script_request(ClientKey from, const Request &r, Outcome &out)
{
    // Checked before the hold ends, so a refused request leaves it in place. At the default limit
    // of 10000 ms, a 12 s move is refused and one of exactly 10 s passes.
    const auto time = duration_of(r);
    if (time && *time > limits_.hold_limit) {
        out.ok = false;
        out.error = "longer than the server's hold limit, " + std::to_string(limits_.hold_limit.count()) + " ms";
        return;
    }
    // Without this, end_hold would send its own stop just ahead of the one requested.
    if (lease_.held_by(from) && r.kind() == RequestKind::FullStop)
        lease_.end(); // its own stop ends the hold
    end_hold("the next request", out);
    if (!made(from, r, "", out) || !lasting(r))
        return;
    Hold h;
    h.lens = r.kind() == RequestKind::Lens;
    h.direction = r.form->direction;
    h.drive = r.form->lens;
    // A script does not renew its hold, so it gets the hold limit at once instead of a tab's short
    // lease.
    lease_.grant(from, h, Clock::now() + limits_.hold_limit);
}

void Control::script_line(ClientKey from, const LineCutter::Line &line)
{
    // Built anew for each line, because an earlier request may have selected another camera.
    SiteRequests reader(site_, session_.address());
    const ScriptLine read = reader.read_line(line);
    if (!read.request && !read.refused)
        return; // a blank line or a comment
    Json reply{{"line", line.number}, {"request", read.request ? read.request->text : strip_comment(line.text)}};
    Outcome out;
    if (read.refused) {
        out.ok = false;
        out.error = read.refused->text;
        if (line.cut_off) // its client is gone: the reply reaches no one
            say(label(from) + ": " + out.error);
    } else if (controller_ && *controller_ != from) {
        out.ok = false;
        out.error = label(*controller_) + " controls";
    } else {
        // A script gets control with its first readable request, not by connecting, and keeps it
        // until it closes. It cannot take control from another client.
        if (!controller_) {
            controller_ = from;
            say(label(from) + " controls");
        }
        script_request(from, *read.request, out);
    }
    reply["ok"] = out.ok;
    reply["calls"] = out.calls;
    if (!out.ok)
        reply["error"] = out.error;
    out_.send(from, dump(reply));
}

void Control::opened(ClientKey c, const std::string &peer)
{
    Client client;
    client.label = std::string(c.script ? "script " : "page ") + std::to_string(c.n) + " (" + peer + ")";
    // The store starts full, so a page's first burst is not refused, and filled starts now so that
    // the first refill counts only time since opening.
    client.tokens = limits_.messages_per_second;
    client.filled = Clock::now();
    clients_[c] = client;
    if (c.script)
        return;
    Json cameras = Json::array();
    if (site_ != nullptr)
        for (const SiteCamera &cam : site_->cameras) {
            Json presets = Json::array();
            for (const auto &[name, n] : cam.presets)
                presets.push_back({{"name", name}, {"number", n}});
            cameras.push_back({{"name", cam.name}, {"address", cam.address}, {"presets", presets}});
        }
    // Carries what the page needs to keep a hold alive: at the defaults it renews every 100 ms a
    // lease of 300 ms.
    out_.send(c, dump({{"type", "hello"}, {"you", client.label}, {"cameras", cameras},
                       {"lease_ms", limits_.lease.count()}, {"renew_ms", limits_.renew.count()},
                       {"port", session_.port_path()}}));
    if (!controller_) {
        controller_ = c;
        say(client.label + " controls");
    }
}

void Control::closed(ClientKey c)
{
    Outcome out;
    // The hold ends while the client is still in clients_, since label() gives an empty string
    // once it is erased. Control passes to no one here; it stays free until a client claims it.
    if (lease_.held_by(c))
        end_hold(label(c) + " gone", out);
    if (controller_ == c)
        controller_.reset();
    clients_.erase(c);
}

void Control::tick()
{
    Outcome out;
    // A suspension stopped every camera: nothing is held any more.
    if (session_.suspensions() != suspensions_) {
        suspensions_ = session_.suspensions();
        // No stop is made, as the cameras stand still already. This comes before the lapse check,
        // which would otherwise send one for a lease that ran out while suspended.
        lease_.end();
    }
    if (lease_.lapsed(Clock::now()))
        end_hold("the lease lapsed", out);
}

void Control::publish_state()
{
    Json moving = Json::array();
    for (const int32_t camera : session_.cameras_moving())
        moving.push_back(camera);
    Json state{{"type", "state"},
               {"controller", controller_ ? Json(label(*controller_)) : Json(nullptr)},
               {"camera", session_.address()},
               {"moving", moving},
               {"you_control", false}};
    for (auto &[key, client] : clients_) {
        if (key.script)
            continue;
        // The one field that differs between tabs, so the text is made for each.
        state["you_control"] = controller_ == key;
        std::string text = dump(state);
        // Compared with what this tab was last sent, so calling this often costs no traffic while
        // nothing changes. A new tab has an empty text and gets the state at once.
        if (text != client.shown) {
            out_.send(key, text);
            client.shown = std::move(text);
        }
    }
}

void Control::bye(const std::string &why)
{
    for (const auto &[key, client] : clients_)
        out_.send(key, dump(key.script ? Json{{"event", "bye"}, {"why", why}} : Json{{"type", "bye"}, {"why", why}}));
}

} // namespace tavo
