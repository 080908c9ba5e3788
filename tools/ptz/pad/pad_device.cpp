// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/pad/pad_device.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

#include <libevdev/libevdev.h>

namespace tavo::pad {
namespace {

// std::string must not be built from a null pointer, and libevdev gives null for a phys or uniq
// the device does not report, so null becomes the empty string here.
std::string text_or_empty(const char *s) { return s != nullptr ? s : ""; }

// Takes a positive errno. libevdev's results are negative, so callers negate them first.
std::string message(int error) { return std::generic_category().message(error); }

// event7 -> 7, anything else -> -1.
int event_number(const std::string &name)
{
    // A bare "event" has no number. The cap of 12 characters leaves at most seven digits, so n
    // stays at or below 9999999 and the sum below cannot overflow an int.
    if (name.rfind("event", 0) != 0 || name.size() == 5 || name.size() > 12)
        return -1;
    int n = 0;
    for (size_t i = 5; i < name.size(); ++i) {
        // One character that is not a digit rejects the whole name, so "event7x" gives -1 rather
        // than 7.
        if (name[i] < '0' || name[i] > '9')
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string canonical(const std::string &path)
{
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist; the text is then kept as given, so two
    // missing paths are the same only when they are spelled the same.
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

} // namespace

bool same_node(const std::string &a, const std::string &b) { return canonical(a) == canonical(b); }

std::vector<std::string> input_device_paths(const std::string &directory)
{
    // The number goes first in the pair because the sort below compares it first: event2 comes
    // before event10, which sorting by name would reverse.
    std::vector<std::pair<int, std::string>> found;
    // A directory that cannot be opened is no error here: the result is simply empty.
    if (DIR *d = opendir(directory.c_str())) {
        while (const dirent *e = readdir(d)) {
            const int n = event_number(e->d_name);
            if (n >= 0)
                found.emplace_back(n, directory + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const auto &f : found)
        out.push_back(f.second);
    return out;
}

namespace {

// A node as libevdev shows it.
class EvdevNode final : public DeviceNode {
public:
    // Takes over both the descriptor and the libevdev context; the destructor releases them.
    EvdevNode(int fd, libevdev *dev) : fd_(fd), dev_(dev) {}
    ~EvdevNode() override
    {
        // The context goes before the descriptor it reads from. libevdev_free does not close the
        // descriptor, hence the separate close.
        libevdev_free(dev_);
        close(fd_); // lifts the grab too
    }
    // A copy would free the context and close the descriptor a second time.
    EvdevNode(const EvdevNode &) = delete;
    EvdevNode &operator=(const EvdevNode &) = delete;
    int fd() const override { return fd_; }
    const char *name() const override { return libevdev_get_name(dev_); }
    const char *phys() const override { return libevdev_get_phys(dev_); }
    const char *uniq() const override { return libevdev_get_uniq(dev_); }
    bool has_event_code(unsigned type, unsigned code) const override
    {
        return libevdev_has_event_code(dev_, type, code) != 0;
    }
    const input_absinfo *abs_info(unsigned code) const override { return libevdev_get_abs_info(dev_, code); }
    int event_value(unsigned type, unsigned code) const override { return libevdev_get_event_value(dev_, type, code); }
    int grab() override { return libevdev_grab(dev_, LIBEVDEV_GRAB); }
    int next_event(unsigned flags, input_event &event) override { return libevdev_next_event(dev_, flags, &event); }

private:
    int fd_;
    libevdev *dev_;
};

} // namespace

std::unique_ptr<DeviceNode> open_evdev_node(const std::string &path, int &error)
{
    // O_NONBLOCK is what lets PadDevice::read end: with no events left the read gives -EAGAIN
    // instead of waiting. O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int node = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (node < 0) {
        // Kept positive. The sign tells PadDevice::open which step failed: positive for the open,
        // negative for libevdev.
        error = errno;
        return nullptr;
    }
    libevdev *dev = nullptr;
    const int rc = libevdev_new_from_fd(node, &dev);
    if (rc < 0) {
        // No EvdevNode owns the descriptor yet, so it has to be closed by hand on this path.
        close(node);
        error = rc;
        return nullptr;
    }
    return std::make_unique<EvdevNode>(node, dev);
}

Expected<std::unique_ptr<PadDevice>> PadDevice::open(const std::string &path, const NodeOpener &opener)
{
    int e = 0;
    std::unique_ptr<DeviceNode> node = opener(path, e);
    // A negative e means the node opened but libevdev would not take it. It is negated for the
    // message, since the text is looked up by positive errno.
    if (node == nullptr && e < 0)
        return Refusal{Refused::Unknown, path + " is not an input device: " + message(-e)};
    if (node == nullptr) {
        std::string why = "cannot open " + path + ": " + message(e);
        // Only a permission error goes on to the advice and to Unusable; any other failure of the
        // open, such as ENOENT, ends here as Unknown.
        if (e != EACCES && e != EPERM)
            return Refusal{Refused::Unknown, why}; // gone again, or nothing there
        why += " (input devices belong to root and the group input: add the user to it, `usermod -aG input USER`, "
               "and log in again, or run as root)";
        return Refusal{Refused::Unusable, why};
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<PadDevice>(new PadDevice(std::move(node), path));
}

PadDevice::PadDevice(std::unique_ptr<DeviceNode> node, std::string path) : node_(std::move(node)), path_(std::move(path)) {}

std::string PadDevice::name() const { return text_or_empty(node_->name()); }
std::string PadDevice::phys() const { return text_or_empty(node_->phys()); }
std::string PadDevice::uniq() const { return text_or_empty(node_->uniq()); }

bool PadDevice::looks_like_pad() const
{
    // Both axes are required before any button is looked at, so a plain keyboard is turned down
    // here. The button range below leaves out a mouse's BTN_LEFT (below it) and a touchpad's
    // BTN_TOUCH (above it).
    if (!node_->has_event_code(EV_ABS, ABS_X) || !node_->has_event_code(EV_ABS, ABS_Y))
        return false;
    // BTN_JOYSTICK..BTN_THUMBR: joysticks' and gamepads' buttons.
    for (unsigned code = BTN_JOYSTICK; code <= BTN_THUMBR; ++code)
        if (node_->has_event_code(EV_KEY, code))
            return true;
    return false;
}

bool PadDevice::matches(const DeviceMatch &m) const
{
    // With any() the fields below are not compared; being a pad is enough.
    if (m.any())
        return looks_like_pad();
    // An empty field accepts every device, and each field that is filled in must agree. The path
    // is compared with links followed, so a link to the event node matches as well as the node's
    // own path.
    return (m.name.empty() || m.name == name()) && (m.phys.empty() || m.phys == phys()) &&
           (m.uniq.empty() || m.uniq == uniq()) && (m.path.empty() || same_node(m.path, path_));
}

Expected<Done> PadDevice::grab()
{
    const int rc = node_->grab();
    if (rc == 0)
        return Done{};
    std::string why = "cannot hold " + path_ + " (\"" + name() + "\") for this tool alone: " + message(-rc);
    // EBUSY is the kernel's answer when another open descriptor already has the grab.
    if (rc == -EBUSY)
        why += " (another program holds it; stop that one first)";
    return Refusal{Refused::Unusable, why};
}

PadState PadDevice::state() const
{
    PadState s;
    for (unsigned code = 0; code <= ABS_MAX; ++code) {
        if (!node_->has_event_code(EV_ABS, code))
            continue;
        // libevdev gives null for an axis the device lacks; the has_event_code test above is what
        // allows a to be dereferenced.
        const input_absinfo *a = node_->abs_info(code);
        s.axes[static_cast<uint16_t>(code)] = AxisRange{a->minimum, a->maximum, a->flat};
        // The value is the one libevdev holds for the axis now, so a stick already pushed when the
        // pad is taken up shows as pushed. PadMapper relies on that to hold it back until it
        // returns to rest.
        s.axis_values[static_cast<uint16_t>(code)] = a->value;
    }
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if (node_->has_event_code(EV_KEY, code))
            s.buttons[static_cast<uint16_t>(code)] = node_->event_value(EV_KEY, code) != 0;
    return s;
}

// Hands events to sink one by one and does not group them; the EV_SYN events are passed on too, as
// PadMapper needs them to find the end of a report. Events read before a Gone or Failed have
// already reached sink.
PadDevice::Read PadDevice::read(const std::function<void(const PadEvent &)> &sink)
{
    input_event ev{};
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    constexpr unsigned kSync = LIBEVDEV_READ_FLAG_SYNC;
    for (;;) {
        const int rc = node_->next_event(flags, ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS || rc == LIBEVDEV_READ_STATUS_SYNC) {
            // SYN_DROPPED comes with SYNC; the sync events follow, until
            // -EAGAIN ends them.
            if (rc == LIBEVDEV_READ_STATUS_SYNC)
                flags = kSync;
            sink(PadEvent{ev.type, ev.code, ev.value});
            continue;
        }
        // In sync mode -EAGAIN means only that the sync events are used up. Newer events may still
        // be waiting in the kernel, so the loop goes back to normal reading instead of returning.
        if (rc == -EAGAIN && flags == kSync) {
            flags = LIBEVDEV_READ_FLAG_NORMAL; // resynchronised: read on
            continue;
        }
        // Reached only in normal mode: nothing is waiting, and the caller can poll fd() again.
        if (rc == -EAGAIN)
            return Read::Done;
        if (rc == -ENODEV)
            return Read::Gone;
        // Set on this path only and not cleared by a later read, so the text belongs to the latest
        // Failed.
        error_ = path_ + ": " + message(-rc);
        return Read::Failed;
    }
}

std::string PadDevice::describe() const
{
    std::string s = path_ + ": \"" + name() + "\"" + (looks_like_pad() ? ", a pad" : "") + "\n";
    s += "  phys \"" + phys() + "\", uniq \"" + uniq() + "\"\n";
    const PadState st = state();
    for (const auto &[code, range] : st.axes) {
        // Asked again for the fuzz alone, which AxisRange does not carry. The code comes from
        // state(), which lists only axes the device has, so a is not null.
        const input_absinfo *a = node_->abs_info(code);
        s += "  axis " + axis_name(code) + ": minimum " + std::to_string(range.minimum) + ", maximum " +
             std::to_string(range.maximum) + ", fuzz " + std::to_string(a->fuzz) + ", flat " +
             std::to_string(range.flat) + "\n";
    }
    std::string buttons;
    int keys = 0;
    for (const auto &[code, down] : st.buttons) {
        const std::string named = button_name(code);
        // rfind with position 0 tests for a prefix without searching the rest of the name.
        if (named.rfind("BTN_", 0) == 0)
            buttons += " " + named;
        else
            ++keys; // a keyboard's keys: counted, not named
    }
    if (!buttons.empty())
        s += "  buttons" + buttons + "\n";
    if (keys > 0)
        s += "  keys: " + std::to_string(keys) + "\n";
    return s;
}

Expected<std::unique_ptr<DeviceWatch>> DeviceWatch::open(const std::string &directory)
{
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        return Refusal{Refused::Unusable, "cannot watch for pads being plugged in (inotify): " + message(errno)};
    // From here w owns the descriptor, so the refusal below closes it through the destructor.
    std::unique_ptr<DeviceWatch> w(new DeviceWatch(inotify, directory));
    const std::string parent = std::filesystem::path(directory).parent_path();
    // The parent is watched only when the directory itself cannot be. Both watches would use the
    // same descriptor, so a caller polling fd() need not know which one is in place.
    if (!w->watch_input() && inotify_add_watch(inotify, parent.c_str(), IN_CREATE | IN_ONLYDIR) < 0)
        return Refusal{Refused::Unusable, "cannot watch " + directory + " or " + parent + " for pads: " + message(errno)};
    return w;
}

DeviceWatch::~DeviceWatch() { close(fd_); }

bool DeviceWatch::watch_input()
{
    // IN_ONLYDIR makes this fail on anything but a directory. On failure input_watch_ is -1, which
    // changed() reads as "not there yet" and tries again.
    input_watch_ = inotify_add_watch(fd_, directory_.c_str(), IN_CREATE | IN_ATTRIB | IN_ONLYDIR);
    return input_watch_ >= 0;
}

std::vector<std::string> DeviceWatch::changed()
{
    std::vector<std::string> out;
    // The kernel returns whole events only. One takes at most a header and a name of NAME_MAX plus
    // its NUL, far less than this buffer.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        // The descriptor is non-blocking, so an emptied queue ends the loop with -1 and EAGAIN.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            // A header, then its name, NUL-padded to len bytes.
            inotify_event e{};
            // Copied out because buf is a plain char array with no promise of the alignment
            // inotify_event needs.
            std::memcpy(&e, buf + at, sizeof e);
            const char *named = buf + at + sizeof e;
            // strnlen stops at the padding; counting e.len characters would leave NULs in the name
            // and fail every comparison below. With len 0 the name is empty.
            const std::string name(named, strnlen(named, e.len));
            // Steps over the padded length, not the name's: "event7" padded to 16 bytes after a
            // 16-byte header moves at on by 32.
            at += static_cast<ssize_t>(sizeof e + e.len);
            if ((e.mask & IN_Q_OVERFLOW) != 0 && input_watch_ >= 0) {
                const std::vector<std::string> now = input_device_paths(directory_); // events were lost: all of them
                out.insert(out.end(), now.begin(), now.end());
            } else if (e.wd == input_watch_ && event_number(name) >= 0) {
                // Creation and a change of permissions each add the path, so one node can appear
                // more than once in a result.
                out.push_back(directory_ + "/" + name);
            } else if (e.wd != input_watch_ && name == std::filesystem::path(directory_).filename() && input_watch_ < 0 &&
                       watch_input()) {
                // Nodes made before the watch was placed raise no event on it, so the directory is
                // listed once. Listing after watching means a node made in between may come twice
                // but is not missed.
                const std::vector<std::string> now = input_device_paths(directory_);
                out.insert(out.end(), now.begin(), now.end());
            }
        }
    }
    return out;
}

} // namespace tavo::pad
