// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// serve end to end: the script port's grammar and replies, every way a hold
// ends (each giving the stop on the camera's line), one controller at a
// time, who may drive, and the endings, against a virtual camera on a
// pseudo-terminal; clients on loopback, every wait bounded.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_clients.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using Json = nlohmann::json;

const std::string kDriveLeft = "01 00 18 02 03 18";  // CMD_DRIVE pan left at speed code 3 (the start)
const std::string kPanelLeft = "01 00 18 02 02 19";  // at speed code 2: the pad at 0.3 of its travel

class Serve : public CameraAtOne {
protected:
    Served serve(const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"--address", "1", "--script-port", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return start_serve(port(), args);
    }
    // The camera's frames so far, once count of them have come (or 3 s have passed).
    std::vector<Json> frames_once(size_t count)
    {
        std::vector<Json> log;
        for (int i = 0; i < 300 && log.size() < count; ++i) {
            pause_ms(10);
            log = read_camera_log(this->log());
        }
        return log;
    }
    static double t_of(const Json &frame) { return frame.at("t_ms").get<double>(); }
};

std::vector<std::string> drive_then_stop(const std::string &drive)
{
    std::vector<std::string> want = {drive};
    for (const std::string &f : stop_frames(1))
        want.push_back(f);
    return want;
}

TEST_F(Serve, ScriptPortSpeaksTheRunGrammarWithAJsonLineEach)
{
    Served s = serve();
    LineClient script(s.script);
    ASSERT_TRUE(script.send_line("# a comment gets no reply"));
    ASSERT_TRUE(script.send_line("preset go 7"));
    const auto go = script.reply();
    ASSERT_TRUE(go);
    EXPECT_EQ((*go)["request"], "preset go 7");
    EXPECT_EQ((*go)["line"], 2);
    EXPECT_TRUE((*go)["ok"].get<bool>()) << go->dump();
    ASSERT_EQ((*go)["calls"].size(), 1u) << go->dump();
    EXPECT_EQ((*go)["calls"][0]["entry_point"], "ptz_preset_move");
    EXPECT_EQ((*go)["calls"][0]["result"], 7);
    ASSERT_TRUE(script.send_line("pan sideways"));
    const auto bad = script.reply();
    ASSERT_TRUE(bad);
    EXPECT_FALSE((*bad)["ok"].get<bool>());
    EXPECT_NE((*bad)["error"].get<std::string>().find("line 3: bad request"), std::string::npos) << bad->dump();
    ASSERT_TRUE(script.send_line("move left --for 20s"));
    const auto long_move = script.reply();
    ASSERT_TRUE(long_move);
    EXPECT_FALSE((*long_move)["ok"].get<bool>());
    EXPECT_NE((*long_move)["error"].get<std::string>().find("hold limit"), std::string::npos) << long_move->dump();
    ASSERT_TRUE(script.send("stop\r\n")); // a control surface's TCP module ends its lines so
    const auto stop = script.reply();
    ASSERT_TRUE(stop);
    EXPECT_EQ((*stop)["request"], "stop") << stop->dump();
    EXPECT_TRUE((*stop)["ok"].get<bool>()) << stop->dump();
    std::vector<std::string> want = preset_go_frames(1, 7);
    for (const std::string &f : stop_frames(1))
        want.push_back(f);
    EXPECT_EQ(logged_bytes(frames_once(want.size())), want);
    const Result r = s.child->stop(SIGINT);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
}

// Every way a hold ends gives the stop, in time: a script's move without
// --for by the next request, the client gone or the hold limit; a tab's
// hold, a lease, by a release, renewals that stop, or its socket closing.
struct Holder {
    std::unique_ptr<LineClient> script; // the one that holds: a script client,
    std::unique_ptr<WsClient> tab;      // or a tab
};

struct HoldEnding {
    const char *name;
    bool script;
    std::function<void(Holder &)> end;
    double within_ms; // from the drive to the stop's first frame
    double after_ms;  // not before
};
// Printed by its name: gtest's fallback would print the bytes, padding and all.
void PrintTo(const HoldEnding &ending, std::ostream *out) { *out << ending.name; }

class HoldEnds : public Serve, public ::testing::WithParamInterface<HoldEnding> {};

// Where to listen and the token are checked whole before the port is
// opened: a bad one binds no camera and opens no server.
TEST_F(Serve, ABadPlaceToListenIsRefusedBeforeThePort)
{
    struct Case {
        std::vector<std::string> options;
        std::string said;
    };
    const Case cases[] = {
        {{"--listen", "127.0.0.1"}, "--listen: \"127.0.0.1\" is no ADDRESS:PORT to listen on: no port"},
        {{"--listen", "127.0.0.1:99999"}, "--listen: \"127.0.0.1:99999\" is no ADDRESS:PORT to listen on: the port"},
        {{"--listen", "127.0.0.1:0", "--script-port", "0.0.0.0:0"}, "--script-port: 0.0.0.0:0 is beyond loopback"},
        {{"--listen", "127.0.0.1:0", "--token-file", scratch_ / "no-token"}, "--token-file: " + scratch_ / "no-token"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"serve", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run(tool(args));
        EXPECT_EQ(r.status, 2) << c.said << "\n" << r.err;
        EXPECT_NE(r.err.find("tavo-ptz: " + c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("control panel:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "the port was bound: " << r.out;
    }
    EXPECT_TRUE(camera_log().empty());
}

// A connection that closes in the middle of a line leaves part of it:
// "preset save 1" of "preset save 12" would overwrite another preset.
TEST_F(Serve, ALineTheConnectionCutsOffIsNotMade)
{
    Served s = serve();
    {
        LineClient script(s.script);
        ASSERT_TRUE(script.send_line("preset go 7"));
        ASSERT_TRUE(script.reply());
        ASSERT_TRUE(script.send("preset save 1"));
        pause_ms(100);
    }
    pause_ms(300);
    const Result r = s.child->stop(SIGINT);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_EQ(logged_bytes(read_camera_log(log())), preset_go_frames(1, 7)) << r.out;
    EXPECT_EQ(r.out.find("ptz_preset_input"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(": line 2: the connection closed before its newline: not made"), std::string::npos) << r.err;
}

// A hold's stop is the tool's own, named for why the hold ended, as every
// call the tool makes by itself is.
TEST_F(Serve, AHoldsStopIsTheToolsWithItsReason)
{
    Served s = serve({"--json", "--hold-limit", "300ms"});
    LineClient script(s.script);
    ASSERT_TRUE(script.send_line("move left"));
    ASSERT_TRUE(script.reply());
    ASSERT_EQ(logged_bytes(frames_once(6)), drive_then_stop(kDriveLeft));
    const Result r = s.child->stop(SIGINT);
    std::vector<Json> moves; // the drive and its stop
    for (const Json &record : json_lines<Json>(r.out))
        if (record["entry_point"] == "ptz_set_move")
            moves.push_back(record);
    ASSERT_EQ(moves.size(), 2u) << r.out;
    EXPECT_EQ(moves[0]["request"], "move left") << r.out;
    EXPECT_EQ(moves[1]["argument"], 0) << r.out;
    EXPECT_EQ(moves[1]["request"], nullptr) << r.out;
    EXPECT_EQ(moves[1]["reason"], "stop, the hold ended: the lease lapsed") << r.out;
}

TEST_P(HoldEnds, WithTheStop)
{
    const HoldEnding &ending = GetParam();
    Served s = serve({"--hold-limit", "600ms"});
    Holder holder;
    if (ending.script) {
        holder.script = std::make_unique<LineClient>(s.script);
        ASSERT_TRUE(holder.script->send_line("move left"));
        const auto moved = holder.script->reply();
        ASSERT_TRUE(moved && (*moved)["ok"].get<bool>());
    } else {
        holder.tab = std::make_unique<WsClient>(s.panel);
        ASSERT_EQ(holder.tab->status(), 101);
        ASSERT_TRUE(holder.tab->next_of("hello"));
        ASSERT_TRUE(holder.tab->send_json({{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}, {"id", 1}}));
        const auto ack = holder.tab->next_of("ack");
        ASSERT_TRUE(ack && (*ack)["ok"].get<bool>()) << (ack ? ack->dump() : "no ack");
    }
    ending.end(holder);
    const auto log = frames_once(6);
    ASSERT_EQ(logged_bytes(log), drive_then_stop(ending.script ? kDriveLeft : kPanelLeft));
    const double took = t_of(log[1]) - t_of(log[0]);
    EXPECT_LT(took, ending.within_ms);
    EXPECT_GE(took, ending.after_ms);
}

void renew_five_times(Holder &h)
{
    for (int i = 0; i < 5; ++i) {
        pause_ms(100);
        h.tab->send_json({{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HoldEnds,
    ::testing::Values(HoldEnding{"script_hold_limit", true, [](Holder &) {}, 900, 550},
                      HoldEnding{"script_client_gone", true, [](Holder &h) { h.script->drop(); }, 300, 0},
                      HoldEnding{"script_next_request", true, [](Holder &h) { h.script->send_line("wait 0"); }, 300, 0},
                      HoldEnding{"panel_release", false, [](Holder &h) { h.tab->send_json({{"op", "release"}}); }, 150, 0},
                      HoldEnding{"panel_lease_lapses", false, [](Holder &) {}, 450, 280},
                      HoldEnding{"panel_socket_closed", false, [](Holder &h) { h.tab->drop(); }, 150, 0},
                      HoldEnding{"panel_renewed_then_lapses", false, renew_five_times, 950, 780}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(Serve, ASecondTabWatchesUntilItTakesControlWhichStopsTheCamera)
{
    Served s = serve();
    // The first tab in has control: the second connects once it is in.
    WsClient first(s.panel);
    ASSERT_TRUE(first.next_of("hello"));
    WsClient second(s.panel);
    ASSERT_TRUE(second.next_of("hello"));
    ASSERT_TRUE(first.send_json({{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}, {"id", 1}}));
    const auto held = first.next_of("ack");
    ASSERT_TRUE(held && (*held)["ok"].get<bool>()) << (held ? held->dump() : "no ack");
    ASSERT_TRUE(second.send_json({{"op", "hold"}, {"pan", 0.5}, {"tilt", 0}, {"id", 1}}));
    const auto refused = second.next_of("ack");
    ASSERT_TRUE(refused);
    EXPECT_FALSE((*refused)["ok"].get<bool>());
    EXPECT_NE((*refused)["error"].get<std::string>().find("watching"), std::string::npos) << refused->dump();
    ASSERT_TRUE(second.send_json({{"op", "take"}, {"id", 2}}));
    const auto taken = second.next_of("ack");
    ASSERT_TRUE(taken && (*taken)["ok"].get<bool>());
    EXPECT_TRUE(first.next_of("control-lost"));
    EXPECT_EQ(logged_bytes(frames_once(6)), drive_then_stop(kPanelLeft));
}

// Who may drive: each of these is refused, and the camera hears nothing.
struct Intruder {
    const char *name;
    std::vector<std::string> headers;
    int page_status; // what the page itself answers: the login page without the token
};
// By its name: GoogleTest would print the struct's bytes, its padding too
// (uninitialised, which valgrind reports).
void PrintTo(const Intruder &i, std::ostream *out) { *out << i.name; }

class WhoMayDrive : public Serve, public ::testing::WithParamInterface<Intruder> {};

TEST_P(WhoMayDrive, IsRefusedAndTheCameraIsNotDriven)
{
    const std::string token = "correct-horse-battery-staple";
    std::ofstream(scratch_ / "token") << token << "\n";
    Served s = serve({"--token-file", scratch_ / "token"});
    std::vector<std::string> headers = GetParam().headers;
    for (std::string &h : headers)
        if (h == "Cookie: RIGHT")
            h = "Cookie: tavo_ptz_token=" + token;
    WsClient tab(s.panel, headers);
    EXPECT_NE(tab.status(), 101);
    tab.send_json({{"op", "hold"}, {"pan", -0.5}, {"tilt", 0}});
    pause_ms(400);
    EXPECT_EQ(read_camera_log(log()).size(), 0u);
    const auto page = http_get(s.panel, "/", headers);
    EXPECT_EQ(page.first, GetParam().page_status);
    if (page.first == 401) {
        EXPECT_NE(page.second.find("access token"), std::string::npos) << page.second;
    }
    // The right token, from the page's own origin, is let in.
    WsClient let_in(s.panel, {"Cookie: tavo_ptz_token=" + token});
    EXPECT_EQ(let_in.status(), 101);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, WhoMayDrive,
    ::testing::Values(Intruder{"no_token", {}, 401},
                      Intruder{"wrong_token", {"Cookie: tavo_ptz_token=guessed-guessed-guessed"}, 401},
                      Intruder{"foreign_origin", {"Cookie: RIGHT", "Origin: http://evil.example"}, 200},
                      Intruder{"foreign_host", {"Cookie: RIGHT", "Host: evil.example:80", "Origin: http://evil.example:80"}, 403}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(Serve, AnOversizedMessageGetsAnErrorAndTheConnectionGoesOn)
{
    Served s = serve();
    WsClient tab(s.panel);
    ASSERT_TRUE(tab.next_of("hello"));
    const std::string padding(70000, ' ');
    ASSERT_TRUE(tab.send_text("{\"op\":\"hold\",\"pan\":-0.5,\"tilt\":0" + padding + "}"));
    const auto error = tab.next_of("error");
    ASSERT_TRUE(error);
    EXPECT_NE((*error)["error"].get<std::string>().find("longer than"), std::string::npos) << error->dump();
    ASSERT_TRUE(tab.send_json({{"op", "preset-go"}, {"preset", 4}, {"id", 9}}));
    const auto ack = tab.next_of("ack");
    ASSERT_TRUE(ack && (*ack)["ok"].get<bool>());
    EXPECT_EQ(logged_bytes(frames_once(5)), preset_go_frames(1, 4));
}

TEST_F(Serve, AFloodIsHeldBackButAStopNeverIs)
{
    Served s = serve();
    WsClient tab(s.panel);
    ASSERT_TRUE(tab.next_of("hello"));
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 400; ++i)
        tab.send_json({{"op", "preset-go"}, {"preset", 2}});
    tab.send_json({{"op", "stop"}, {"id", 1}});
    const auto error = tab.next_of("error", 5000);
    ASSERT_TRUE(error);
    EXPECT_NE((*error)["error"].get<std::string>().find("too many messages"), std::string::npos);
    std::optional<Json> stopped;
    while (!stopped || !stopped->contains("id"))
        ASSERT_TRUE(stopped = tab.next_of("ack", 5000)) << "no ack for the stop";
    // The whole flood was read by now: the rate's burst, 40, and what it
    // refills (40 a second) over that time, however long a loaded machine
    // takes to read it, are all it may let through.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    pause_ms(300);
    const auto log = read_camera_log(this->log());
    const std::vector<std::string> bytes = logged_bytes(log);
    ASSERT_GE(bytes.size(), 5u);
    const std::string recall = preset_go_frames(1, 2).back();
    const auto recalls = static_cast<double>(std::count(bytes.begin(), bytes.end(), recall));
    EXPECT_GE(recalls, 30);
    EXPECT_LE(recalls, 40 + 40 * seconds + 1) << "over " << seconds << " s";
    EXPECT_EQ(std::vector<std::string>(bytes.end() - 5, bytes.end()), stop_frames(1));
}

class ServeEndsOn : public Serve, public ::testing::WithParamInterface<int> {};

TEST_P(ServeEndsOn, TheStopTheGiveBackAndTheClientsTold)
{
    Served s = serve();
    WsClient tab(s.panel);
    LineClient script(s.script);
    ASSERT_TRUE(tab.next_of("hello"));
    ASSERT_TRUE(tab.send_json({{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}, {"id", 1}}));
    ASSERT_TRUE(tab.next_of("ack"));
    // It ends at once, not when its server's threads next look up.
    s.child->signal(GetParam());
    const int status = s.child->wait(kAtOnceMs);
    ASSERT_EQ(status, 128 + GetParam()) << "serve had not ended " << kAtOnceMs << " ms after the signal: " << s.child->err;
    const auto bye = tab.next_of("bye");
    ASSERT_TRUE(bye);
    EXPECT_NE((*bye)["why"].get<std::string>().find("ended by"), std::string::npos);
    EXPECT_FALSE(tab.next(500));
    EXPECT_TRUE(tab.closed());
    const auto told = script.reply();
    ASSERT_TRUE(told);
    EXPECT_EQ((*told)["event"], "bye");
    EXPECT_EQ(logged_bytes(frames_once(6)), drive_then_stop(kPanelLeft));
    EXPECT_NE(s.child->out.find("stop on"), std::string::npos) << s.child->out;
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeEndsOn, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &case_info) {
                             return std::string(case_info.param == SIGINT ? "SIGINT" : case_info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

} // namespace
