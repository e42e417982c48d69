// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Measures steps through a folder from outside the program: key presses go
// through the X server (XTest) at planned times while the picture area is read
// back from the screen (MIT-SHM) as fast as the server gives it. Every picture
// of the folder has a flat band across its middle whose colour gives the
// file's number, so each screen state read is known as the picture of a file.
//
// Usage: lumora_steps (--window ID | --title NAME) --count FILES --presses N --gap MS
//                     [--area X,Y,W,H] [--click X,Y] [--key NAME] [--interval MS]
// Area and click are in the window's own coordinates. It clicks there (the
// first file), waits until file 0's picture is on screen, presses the key N
// times GAP ms apart and prints what it saw, one "name value" a line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace steps {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void sleepMs(double ms)
{
    if (ms <= 0)
        return;
    timespec ts{time_t(ms / 1e3), long(std::fmod(ms, 1e3) * 1e6)};
    nanosleep(&ts, nullptr);
}

struct Options {
    Window window = 0;
    std::string title;
    int count = 0, presses = 0;
    double gap = 0;
    std::array<int, 4> area{384, 8, 185, 249};
    std::array<int, 2> click{248, 40};
    std::string key = "Down";
    double interval = 0.25;
};

template <size_t N>
std::array<int, N> numbers(const char* text)
{
    std::array<int, N> out{};
    const char* at = text;
    for (size_t i = 0; i < N; ++i) {
        char* end = nullptr;
        out[i] = int(std::strtol(at, &end, 10));
        if (end == at || (i + 1 < N && *end != ','))
            throw Failure(std::string("want ") + std::to_string(N) + " numbers with commas, got " + text);
        at = end + 1;
    }
    return out;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--window")
            o.window = Window(std::strtoul(value, nullptr, 0));
        else if (name == "--title")
            o.title = value;
        else if (name == "--count")
            o.count = std::atoi(value);
        else if (name == "--presses")
            o.presses = std::atoi(value);
        else if (name == "--gap")
            o.gap = std::atof(value);
        else if (name == "--area")
            o.area = numbers<4>(value);
        else if (name == "--click")
            o.click = numbers<2>(value);
        else if (name == "--key")
            o.key = value;
        else if (name == "--interval")
            o.interval = std::atof(value);
        else
            throw Failure("unknown option " + name);
    }
    if ((o.window == 0 && o.title.empty()) || o.count <= 0 || o.presses <= 0 || o.gap <= 0)
        throw Failure("usage: lumora_steps (--window ID | --title NAME) --count FILES --presses N --gap MS "
                      "[--area X,Y,W,H] [--click X,Y] [--key NAME] [--interval MS]");
    if (o.presses >= o.count)
        throw Failure("the folder's " + std::to_string(o.count) + " files allow fewer presses than "
                      + std::to_string(o.presses));
    return o;
}

// The first window, depth first, whose name is `title`.
Window findByTitle(Display* dpy, Window under, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(dpy, under, &name) && name) {
        const bool same = title == name;
        XFree(name);
        if (same)
            return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = findByTitle(dpy, children[i], title);
    if (children)
        XFree(children);
    return found;
}

// One screen state of the picture area, known by a hash of all its pixels and
// by the file number its band shows (-1 when it shows none).
struct State {
    std::uint64_t hash = 0;
    int file = -1;
    bool operator==(const State& o) const { return hash == o.hash; }
};

// A change of the area: the state it has from time `at` on.
struct Change {
    double at;
    State state;
};

class Screen {
public:
    Screen(Display* dpy, int x, int y, int w, int h, int files) : dpy_(dpy), x_(x), y_(y), w_(w), h_(h), files_(files)
    {
        if (!XShmQueryExtension(dpy))
            throw Failure("the X server has no MIT-SHM extension");
        const int screen = DefaultScreen(dpy);
        image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, nullptr,
                                 &shm_, unsigned(w), unsigned(h));
        if (!image_ || image_->bits_per_pixel != 32)
            throw Failure("the screen is not 32 bits a pixel");
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (shm_.shmid < 0)
            throw Failure("no shared memory for the picture area");
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(dpy, &shm_);
        XSync(dpy, False);
        // Marked for removal now: it goes when both ends have let go, even if this program dies.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~Screen()
    {
        XShmDetach(dpy_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    State read()
    {
        if (!XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, x_, y_, AllPlanes))
            throw Failure("cannot read the picture area from the screen");
        ++reads_;
        State s;
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < h_; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + y * image_->bytes_per_line);
            for (int x = 0; x < w_; ++x)
                hash = (hash ^ (row[x] & 0xffffff)) * 1099511628211ull;
        }
        s.hash = hash;
        s.file = bandFile();
        return s;
    }
    long reads() const { return reads_; }

private:
    // The median of fifteen pixels in the middle of the band, each channel
    // to its nearest level; a channel far from every level is no band.
    int bandFile() const
    {
        std::array<std::vector<int>, 3> channels;
        for (int dy = -2; dy <= 2; ++dy)
            for (int fx : {1, 2, 3}) {
                const int x = w_ * fx / 4, y = h_ / 2 + dy;
                const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + y * image_->bytes_per_line);
                const std::uint32_t p = row[x];
                channels[0].push_back(int(p >> 16 & 255));
                channels[1].push_back(int(p >> 8 & 255));
                channels[2].push_back(int(p & 255));
            }
        int file = 0, scale = 1;
        for (auto& c : channels) {
            std::nth_element(c.begin(), c.begin() + 7, c.end());
            const int level = (c[7] + 25) / 51;
            if (std::abs(c[7] - level * 51) > 16)
                return -1;
            file += level * scale;
            scale *= 6;
        }
        return file < files_ ? file : -1;
    }

    Display* dpy_;
    int x_, y_, w_, h_, files_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    long reads_ = 0;
};

// Polls the area, keeping every change, no oftener than every `interval` ms
// (a quarter of one by default), so that the X server keeps time for the
// program's own drawing.
class Recorder {
public:
    Recorder(Screen& screen, double interval) : screen_(screen), interval_(interval) { poll(); }
    void poll()
    {
        const double before = nowMs();
        if (last_ >= 0)
            sleepMs(last_ + interval_ - before);
        const double at = nowMs();
        if (last_ >= 0)
            gaps_.push_back(at - last_);
        last_ = at;
        const State s = screen_.read();
        if (changes_.empty() || !(changes_.back().state == s))
            changes_.push_back({at, s});
    }
    const State& current() const { return changes_.back().state; }
    double since() const { return changes_.back().at; }
    const std::vector<Change>& changes() const { return changes_; }
    std::vector<double>& gaps() { return gaps_; }

private:
    Screen& screen_;
    double interval_;
    std::vector<Change> changes_;
    std::vector<double> gaps_;
    double last_ = -1;
};

// Polls until file `file`'s picture has stood `steady` ms, or fails after `limit` ms.
void waitFor(Recorder& rec, int file, double steady, double limit, const char* what)
{
    const double start = nowMs();
    for (;;) {
        rec.poll();
        if (rec.current().file == file && nowMs() - rec.since() >= steady)
            return;
        if (nowMs() - start > limit)
            throw Failure(std::string("no picture of file ") + std::to_string(file) + " on screen within "
                          + std::to_string(int(limit)) + " ms " + what + " (the area shows file "
                          + std::to_string(rec.current().file) + ")");
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The change that put the area into the state it holds at `end`.
const Change* stateAt(const std::vector<Change>& changes, double end)
{
    const Change* found = nullptr;
    for (const Change& c : changes)
        if (c.at < end)
            found = &c;
    return found;
}

void measure(Display* dpy, const Options& o)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
        throw Failure("the X server has no XTEST extension");
    const Window root = DefaultRootWindow(dpy);
    const Window win = o.window ? o.window : findByTitle(dpy, root, o.title);
    if (!win)
        throw Failure("no window named \"" + o.title + "\"");
    int ox = 0, oy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, win, root, 0, 0, &ox, &oy, &child))
        throw Failure("the window is not on the screen");
    const KeyCode key = XKeysymToKeycode(dpy, XStringToKeysym(o.key.c_str()));
    if (!key)
        throw Failure("no key named " + o.key);

    Screen screen(dpy, ox + o.area[0], oy + o.area[1], o.area[2], o.area[3], o.count);
    Recorder rec(screen, o.interval);
    XTestFakeMotionEvent(dpy, -1, ox + o.click[0], oy + o.click[1], 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
    waitFor(rec, 0, 300, 30000, "after the click on the first file");

    std::vector<double> pressed;
    const double first = nowMs() + std::min(o.gap, 100.0);
    for (int k = 0; k < o.presses; ++k) {
        const double due = first + k * o.gap;
        while (nowMs() < due)
            rec.poll();
        pressed.push_back(nowMs());
        XTestFakeKeyEvent(dpy, key, True, 0);
        XTestFakeKeyEvent(dpy, key, False, 0);
        XFlush(dpy);
    }
    // The last window is as long as the others, at least; it ends once the last file has stood.
    const double lastEnd = pressed.back() + o.gap;
    while (nowMs() < lastEnd)
        rec.poll();
    waitFor(rec, o.presses, 300, 10000, "after the last press");
    const double end = nowMs();

    // For each press, the time until the area took the state it holds when the
    // next press comes, if that state is the picture of the file now selected.
    std::vector<double> steps;
    int wrong = 0;
    for (int k = 0; k < o.presses; ++k) {
        const double until = k + 1 < o.presses ? pressed[size_t(k) + 1] : end;
        const Change* c = stateAt(rec.changes(), until);
        if (c && c->state.file == k + 1 && c->at >= pressed[size_t(k)])
            steps.push_back(c->at - pressed[size_t(k)]);
        else
            ++wrong;
    }
    std::set<int> passed;
    std::set<std::uint64_t> states;
    for (const Change& c : rec.changes()) {
        if (c.at < pressed.front())
            continue;
        states.insert(c.state.hash);
        if (c.state.file > 0 && c.state.file < o.presses)
            passed.insert(c.state.file);
    }
    const Change* last = stateAt(rec.changes(), end + 1);

    std::printf("presses %d\n", o.presses);
    std::printf("gap_ms %.1f\n", o.gap);
    std::printf("step_median_ms %.2f\n", median(steps));
    std::printf("step_worst_ms %.2f\n", steps.empty() ? NAN : *std::max_element(steps.begin(), steps.end()));
    std::printf("steps_not_shown_by_next_press %d\n", wrong);
    std::printf("passed_shown %zu\n", passed.size());
    std::printf("passed_total %d\n", o.presses - 1);
    std::printf("last_press_to_picture_ms %.2f\n", last->at - pressed.back());
    std::printf("states_seen %zu\n", states.size());
    std::printf("files_seen");
    for (int f : passed)
        std::printf(" %d", f);
    std::printf("\n");
    std::printf("poll_median_ms %.3f\n", median(rec.gaps()));
    std::printf("poll_worst_ms %.3f\n",
                rec.gaps().empty() ? NAN : *std::max_element(rec.gaps().begin(), rec.gaps().end()));
    std::printf("reads %ld\n", screen.reads());
}

void run(const Options& o)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        throw Failure("cannot open the X display (is DISPLAY set?)");
    try {
        measure(dpy, o);
    } catch (...) {
        XCloseDisplay(dpy);
        throw;
    }
    XCloseDisplay(dpy);
}

}

int main(int argc, char** argv)
{
    try {
        steps::run(steps::parse(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora_steps: %s\n", e.what());
        return 1;
    }
}
