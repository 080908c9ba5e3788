// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/camera/camera_thread.h"

#include <csignal>
#include <stdexcept>
#include <system_error>

namespace tavo {

// The session writes into out_, so out_ has to be declared before session_. The thread is started
// in the body, when every member it uses exists.
CameraThread::CameraThread(int fd, const CameraOptions &options) : session_(fd, options, out_, nullptr)
{
    // Signals are for the thread that calls the module (a stop cuts its
    // waits short, the line's deadline interrupts its writes): this one
    // blocks them all, from its first instruction.
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits the mask of the one that starts it, so the block has to be in place
    // before the start and is undone after it.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::string why;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        // Kept rather than thrown here, so that the caller's mask is put back first.
        why = e.code().message();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!why.empty())
        throw std::runtime_error("cannot start the virtual camera's thread: " + why);
}

CameraThread::~CameraThread()
{
    // Seen once the current read_line() returns, hence a wait of up to kQuietLineMs in join().
    stop_ = true;
    thread_.join();
}

void CameraThread::run()
{
    uint8_t buf[512];
    bool gone = false;
    while (!stop_ && !gone) {
        // The wait for bytes holds no lock: the host may look meanwhile.
        const CameraSession::LineRead r = session_.read_line(buf, sizeof buf, kQuietLineMs);
        gone = r.kind == CameraSession::LineRead::Gone;
        {
            // Taken only to decode and change the session's state; the waiters and readers below
            // get in between two reads.
            std::lock_guard<std::mutex> lock(mutex_);
            if (r.kind == CameraSession::LineRead::Bytes)
                session_.consume(buf, r.n, r.t_ms);
            else if (r.kind == CameraSession::LineRead::Quiet && session_.decoder().pending() > 0)
                session_.flush();
        }
        heard_.notify_all();
    }
    // The end of the input, the line gone or the camera stopped.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session_.finish();
        // Stays false when the camera was told to stop, so wait_for_line_end() tells the two ends
        // apart.
        line_ended_ = gone;
    }
    heard_.notify_all();
}

size_t CameraThread::wait_for_frames(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // One fixed end for the whole wait: run() notifies after every read, with or without a new
    // frame, and these wakings must not stretch the timeout.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (session_.frames().size() < count) {
        if (heard_.wait_until(lock, until) == std::cv_status::timeout) {
            ++waits_.ran_out;
            return session_.frames().size();
        }
    }
    ++waits_.met;
    return session_.frames().size();
}

CameraThread::Waits CameraThread::waits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
}

bool CameraThread::wait_for_line_end(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so a line that ended earlier returns true at once.
    return heard_.wait_for(lock, timeout, [&] { return line_ended_; });
}

size_t CameraThread::frame_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session_.frames().size();
}

std::vector<Frame> CameraThread::frames_from(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Frame> &all = session_.frames();
    // A copy, because the thread may add frames as soon as the lock is let go. An index at or past
    // the end gives an empty list.
    return from < all.size() ? std::vector<Frame>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<Frame>();
}

std::string CameraThread::take_output()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = out_.str();
    out_.str("");
    return text;
}

std::string CameraThread::state_text() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::map<int, CameraModel> &models = session_.models();
    // With no camera yet, the text of a fresh one. Otherwise at() moves a copy on, and the
    // session's own model stays as the last frame left it.
    return models.empty() ? CameraModel().state_text()
                          : models.begin()->second.at(session_.elapsed_ms()).state_text();
}

} // namespace tavo
