// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fixtures.h"

#include "app/binding.h"
#include "tests/support/appwindow.h"
#include "app/startup.h"
#include "window/frmpic.h"
#include "browse/browse.h"
#include "fs/dirscan.h"
#include "qt/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string_view>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The window as the program starts it, painted once.
struct Window : testsupport::AppWindow {
    Window() { QApplication::processEvents(); }
    QWidget* widget(const runtime::Control& c) const { return c.impl()->widget(); }
};

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void select(window::frmPic& frm, const std::string& path)
{
    frm.Combo1.ListIndex(3);
    frm.Dir1.Path(folderOf(path));
    for (int i = 0; i < frm.File1.ListCount(); ++i)
        if (frm.File1.List(i) == nameOf(path))
            return frm.File1.ListIndex(i);
    std::abort();
}

// --- big folder ---

void BigFolder_Lumora(benchmark::State& state)
{
    const std::string big = fixtures::bigFolder();
    Window w;
    QWidget* list = w.widget(w.frm.File1);
    for (auto _ : state) {
        w.frm.File1.Path(big);
        list->repaint();
    }
    state.counters["entries"] = w.frm.File1.ListCount();
}

void BigFolder_Floor(benchmark::State& state)
{
    const std::string big = fixtures::bigFolder();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* d = ::opendir(big.c_str());
        while (dirent* e = ::readdir(d)) {
            const size_t n = strlen(e->d_name);
            if (n > 4 && (strcasecmp(e->d_name + n - 4, ".bmp") == 0 || strcasecmp(e->d_name + n - 4, ".gif") == 0))
                names.emplace_back(e->d_name, n);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

void BigFolder_Stock(benchmark::State& state)
{
    const QString big = QString::fromStdString(fixtures::bigFolder());
    QListWidget list;
    list.resize(161, 227);
    list.show();
    for (auto _ : state) {
        list.clear();
        list.addItems(QDir(big).entryList({"*.bmp", "*.gif"}, QDir::Files, QDir::Name | QDir::IgnoreCase));
        list.repaint();
    }
}

// --- picture ---

void Picture_Lumora(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    Window win;
    select(win.frm, path);
    for (auto _ : state)
        browse::File1_Click(win.frm);
    if (win.frm.Image1.Picture().Width() != w)
        state.SkipWithError("the picture did not show");
}

void Picture_Floor(benchmark::State& state, std::string kind, int w, int h)
{
    const std::string path = fixtures::picture(kind, w, h);
    std::vector<char> buf;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        buf.resize(size_t(size));
        ::pread(fd, buf.data(), buf.size(), 0);
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
}

void Picture_Stock(benchmark::State& state, std::string kind, int w, int h)
{
    const QString path = QString::fromStdString(fixtures::picture(kind, w, h));
    QImageReader::setAllocationLimit(128);  // the stock limit; Lumora's loader raises it
    for (auto _ : state) {
        QImageReader reader(path);
        QImage img = reader.read();
        if (img.isNull()) {
            state.SkipWithError(qPrintable("stock Qt refuses it: " + reader.errorString()));
            break;
        }
        benchmark::DoNotOptimize(img.scaled(185, 249, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).constBits());
    }
}

// --- walk ---

void Walk_Lumora(benchmark::State& state)
{
    const std::string folder = fixtures::jpegFolder(201, 4000, 3000);
    Window w;
    auto* list = static_cast<QListView*>(w.widget(w.frm.File1));
    QWidget* image = w.widget(w.frm.Image1);
    w.frm.Combo1.ListIndex(3);
    w.frm.Dir1.Path(folder);
    list->setFocus();
    for (auto _ : state) {
        state.PauseTiming();
        w.frm.File1.ListIndex(0);
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(list, Qt::Key_Down);
            image->repaint();
        }
    }
    if (w.frm.File1.ListIndex() != 200)
        state.SkipWithError("the walk did not reach the end");
    state.counters["steps"] = 200;
}

// --- start-up ---

// Builds the stock widgets a plain Qt program would show for the same window.
std::unique_ptr<QWidget> stockWindow()
{
    auto top = std::make_unique<QWidget>();
    top->setFixedSize(577, 319);
    auto* drive = new QComboBox(top.get());
    auto* dirs = new QListWidget(top.get());
    auto* files = new QListWidget(top.get());
    auto* filter = new QComboBox(top.get());
    filter->setEditable(true);
    for (const char* item : {"*.bmp;*.gif", "*.bmp", "*.gif", "*.*"})
        filter->addItem(item);
    auto* frame1 = new QFrame(top.get());
    auto* frame2 = new QFrame(top.get());
    for (const char* c : {"Bold", "BackGround", "Font"})
        new QCheckBox(c, frame1);
    new QCheckBox("FontSize", top.get());
    new QRadioButton("Advanced", frame2);
    new QRadioButton("Classic", frame2);
    new QPushButton("EXIT", top.get());
    new QPushButton(top.get());
    new QLabel(top.get());
    drive->addItems({"/"});
    dirs->addItems(QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    files->addItems(QDir::current().entryList({"*.bmp", "*.gif"}, QDir::Files));
    return top;
}

// Ends the process once the window has been painted for the first time.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};

// A whole program, from its entry to its window's first paint.
[[noreturn]] void startupChild(const std::string& which, char* argv0)
{
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    QApplication qapp(argc, argv);
    FirstPaint watch;
    std::unique_ptr<runtime::Form> form;
    std::unique_ptr<QWidget> stock;
    QWidget* window;
    if (which == "lumora") {
        runtime::prepare(app::project());
        form = app::createFrmPic();
        form->raiseLoad();
        window = form->impl().window();
        window->installEventFilter(&watch);
        form->Show();
    } else {
        stock = stockWindow();
        window = stock.get();
        window->installEventFilter(&watch);
        window->show();
    }
    qapp.exec();
    std::_Exit(1);
}

std::string self;

void Startup(benchmark::State& state, const char* which)
{
    const std::string arg = std::string("--startup-child=") + which;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(self.c_str(), self.c_str(), arg.c_str(), nullptr);
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not reach its first paint");
            break;
        }
    }
}

// --- memory ---

long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(strlen(field)));
    return -1;
}

void Memory_Lumora(benchmark::State& state)
{
    const std::string small = fixtures::picture("bmp24", 400, 300);
    const std::string big = fixtures::picture(state.range(0) ? "jpeg" : "bmp24", 8000, 6000);
    Window w;
    long afterSmall = 0, afterBig = 0, peakOverIdle = 0;
    for (auto _ : state) {
        select(w.frm, small);
        afterSmall = statusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
        const long idle = statusKb("VmRSS:");
        select(w.frm, big);
        peakOverIdle = statusKb("VmHWM:") - idle;
        afterBig = statusKb("VmRSS:");
    }
    state.counters["rss_small_kb"] = double(afterSmall);
    state.counters["rss_growth_kb"] = double(afterBig - afterSmall);
    state.counters["peak_over_idle_kb"] = double(peakOverIdle);
}

// Whether to colour the table, chosen as the library chooses for its own console reporter:
// --benchmark_color (or BENCHMARK_COLOR), "auto" meaning only on a terminal. A reporter
// passed to RunSpecifiedBenchmarks keeps the options it was made with, and
// ConsoleReporter's default is colour on, whatever the flag says.
bool wantColour(int argc, char** argv)
{
    const char* env = std::getenv("BENCHMARK_COLOR");
    std::string value = env ? env : "auto";
    const std::string_view flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(flag))
            value = argv[i] + flag.size();
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value == "auto") {
        const char* term = std::getenv("TERM");
        return isatty(STDOUT_FILENO) && term && std::string_view(term) != "dumb";
    }
    for (const char* no : {"false", "no", "off", "0", "f", "n"})
        if (value == no)
            return false;
    return true;
}

// Keeps each case's median so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || r.repetitions <= 1) {
                const std::string name = r.run_name.function_name;
                ms_[name] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
                for (const auto& [key, counter] : r.counters)
                    counters_[name + " " + key] = counter.value;
            }
        }
    }

    void printRatios() const
    {
        std::printf("\n%-28s %10s %10s %10s %12s %14s\n", "case", "lumora ms", "floor ms", "stock ms",
                    "lumora/floor", "stock/lumora");
        for (const auto& [name, ms] : ms_) {
            const size_t slash = name.rfind("/lumora");
            if (slash == std::string::npos || name.find("walk") == 0 || name.find("memory") == 0)
                continue;
            const std::string base = name.substr(0, slash);
            const auto other = [&](const char* which) {
                const auto it = ms_.find(base + "/" + which);
                return it == ms_.end() ? -1.0 : it->second;
            };
            const double floor = other("floor"), stock = other("stock");
            std::printf("%-28s %10.1f %10s %10s %12s %14s\n", base.c_str(), ms, fmt(floor).c_str(),
                        fmt(stock).c_str(), floor > 0 ? fmt(ms / floor, 2).c_str() : "-",
                        stock > 0 ? fmt(stock / ms, 2).c_str() : "-");
        }
        const auto walk = ms_.find("walk/lumora"), jpeg = ms_.find("picture/jpeg-4000x3000/lumora");
        if (walk != ms_.end() && jpeg != ms_.end())
            std::printf("walk: %.1f ms a step, %.2f x the picture case's JPEG\n", walk->second / 200,
                        walk->second / 200 / jpeg->second);
        for (const auto& [key, value] : counters_)
            if (key.find("memory") == 0)
                std::printf("%s: %.0f\n", key.c_str(), value);
    }

private:
    static std::string fmt(double v, int decimals = 1)
    {
        if (v < 0)
            return "-";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return buf;
    }
    std::map<std::string, double> ms_;
    std::map<std::string, double> counters_;
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    self = argv[0];
    if (argc == 2 && std::string(argv[1]).rfind("--startup-child=", 0) == 0)
        startupChild(std::string(argv[1]).substr(16), argv[0]);
    int qargc = 1;
    QApplication qapp(qargc, argv);
    runtime::prepare(app::project());

    benchmark::RegisterBenchmark("big_folder/lumora", BigFolder_Lumora)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big_folder/floor", BigFolder_Floor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big_folder/stock", BigFolder_Stock)->Unit(benchmark::kMillisecond);
    const std::pair<std::string, std::pair<int, int>> pictures[] = {
        {"bmp24", {4000, 3000}}, {"bmp8", {4000, 3000}}, {"gif", {4000, 3000}}, {"jpeg", {4000, 3000}},
        {"png", {4000, 3000}},   {"bmp24", {8000, 6000}}, {"jpeg", {8000, 6000}},
    };
    for (const auto& [kind, size] : pictures) {
        const std::string name = "picture/" + kind + "-" + std::to_string(size.first) + "x" + std::to_string(size.second);
        const auto [w, h] = size;
        benchmark::RegisterBenchmark((name + "/lumora").c_str(), Picture_Lumora, kind, w, h)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/floor").c_str(), Picture_Floor, kind, w, h)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/stock").c_str(), Picture_Stock, kind, w, h)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("walk/lumora", Walk_Lumora)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("startup/lumora", Startup, "lumora")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("startup/stock", Startup, "stock")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("memory/bmp24-8000x6000", Memory_Lumora)->Arg(0)->Iterations(1);
    benchmark::RegisterBenchmark("memory/jpeg-8000x6000", Memory_Lumora)->Arg(1)->Iterations(1);

    // Read before Initialize, which takes the library's flags out of argv.
    const bool colour = wantColour(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(colour);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
}
