// quellix-bench-recorder: CPU time of quellix-log polling the simulated
// device every 0.1 s, side by side with the component alone doing the same
// polling and decoding (quellix-bench-poll-component) and with the floor, a
// plain poll()/read() loop (quellix-bench-poll-raw); each a process of its
// own, round after round, the order rotating.
//
//     quellix-bench-recorder [--seconds S] [--rounds N] [--interval-ms MS]
//
// The device is one quellix-sim process for the whole run; its CPU time is
// not counted. A consumer's figure is its whole process (user and system
// time from wait4), start-up included, over its wall time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Starts one simulated device, then runs each entry of the consumer table against it once per
// round and prints a Markdown table of CPU time, replies and peak memory. Every run goes through
// the same path: the child is started with its output sent to a file, reaped with its resource
// usage, and its reply count read from what it left in the temporary folder. The results collect
// in a map keyed by consumer name until the device has been stopped and the folder removed. A
// consumer that cannot start or exits with a nonzero status throws, which ends the whole run
// without a table.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Options {
    int seconds = 60;
    int rounds = 3;
    int intervalMs = 100;
};

struct Run {
    double cpuMs = 0;
    double wallS = 0;
    double rssMb = 0;
    long replies = 0;
};

// Takes the arguments by value because argv holds pointers into these strings, which must stay
// alive and writable until posix_spawn returns. argv[0] is used as a path with no search of PATH,
// so callers pass the full program path. Standard error stays shared with this process, so a
// child's messages still show. The caller must reap the returned pid.
pid_t spawn(std::vector<std::string> args, const fs::path& out) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

Run measure(std::vector<std::string> args, const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(std::move(args), out);
    int status = 0;
    rusage usage{};
    // Waiting on this one pid makes usage cover just this consumer, so the simulator's CPU time
    // stays out of it.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a consumer failed");
    Run r;
    r.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    // User and system time are added in microseconds, then scaled: 1.25 s user and 0.05 s system
    // give 1300000 µs, so 1300 ms.
    r.cpuMs = (us(usage.ru_utime) + us(usage.ru_stime)) / 1e3;
    // Linux reports ru_maxrss in kilobytes, hence one division to reach megabytes.
    r.rssMb = static_cast<double>(usage.ru_maxrss) / 1024;
    return r;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long countOf(const std::string& text, const std::string& what) {
    long n = 0;
    // The search resumes one character after the last match's start, so matches may share
    // characters: ",ok,ok," counts twice for ",ok,".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Run runRecorder(const Options& o, const fs::path& dir) {
    const fs::path csv = dir / "recorded.csv";
    Run r = measure({std::string(QUELLIX_BIN) + "/quellix-log", "--port", (dir / "com1").string(), "--interval",
                     std::to_string(o.intervalMs) + "ms", "--duration", std::to_string(o.seconds) + "s", "--out",
                     csv.string(), "--force"},
                    dir / "recorder.out");
    // The CSV is read after measure has reaped the process, so neither this reading nor the
    // counting enters the figures.
    r.replies = countOf(readFile(csv), ",ok,");
    return r;
}

// A program that prints the lines it decoded: the component alone, the floor.
Run runPoller(const Options& o, const fs::path& dir, const std::string& program) {
    Run r = measure({std::string(QUELLIX_BIN) + "/" + program, (dir / "com1").string(), std::to_string(o.intervalMs),
                     std::to_string(o.seconds)},
                    dir / "poller.out");
    // The output file is truncated at each start, so a count from an earlier round cannot be
    // picked up here. Text that is not a number counts as 0.
    r.replies = std::atol(readFile(dir / "poller.out").c_str());
    return r;
}

struct Consumer {
    const char* name;
    Run (*run)(const Options&, const fs::path&);
};

// The leading digits in the names set the order of the table's rows, since report walks a map
// sorted by name.
const Consumer kConsumers[] = {
    {"1 floor: poll()/read()",
     [](const Options& o, const fs::path& d) { return runPoller(o, d, "quellix-bench-poll-raw"); }},
    {"2 component alone",
     [](const Options& o, const fs::path& d) { return runPoller(o, d, "quellix-bench-poll-component"); }},
    {"3 quellix-log", runRecorder},
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty, which holds
// because parse demands at least one round. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min–max)" with the given decimals.
std::string cell(const std::vector<double>& v, int decimals) {
    char text[96];
    std::snprintf(text, sizeof text, "**%.*f** (%.*f–%.*f)", decimals, median(v), decimals,
                  *std::min_element(v.begin(), v.end()), decimals, *std::max_element(v.begin(), v.end()));
    return text;
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        // Skips the colon and the space after it.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

double load() {
    double l[1] = {0};
    ::getloadavg(l, 1);
    return l[0];
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a trailing word is refused here before its name is looked
        // at.
        if (i + 1 >= argc) throw std::runtime_error("no value for " + a);
        const int value = std::atoi(argv[++i]);
        if (a == "--seconds")
            o.seconds = value;
        else if (a == "--rounds")
            o.rounds = value;
        else if (a == "--interval-ms")
            o.intervalMs = value;
        else
            throw std::runtime_error("unknown option " + a);
    }
    // atoi turns text that is not a number into 0, which these lower bounds reject too.
    if (o.seconds < 1 || o.rounds < 1 || o.intervalMs < 50) throw std::runtime_error("bad values");
    return o;
}

void report(const Options& o, const std::map<std::string, std::vector<Run>>& runs, double loadBefore) {
    std::printf("## quellix-log beside the component alone\n\n");
    std::printf("- CPU: %s, %u cores; load average (1 min) %.2f before, %.2f after\n", cpuModel().c_str(),
                std::thread::hardware_concurrency(), loadBefore, load());
    std::printf(
        "- work: a poll every %d ms at 19200 bit/s for %d s against quellix-sim, %d rounds, "
        "the order rotating\n\n",
        o.intervalMs, o.seconds, o.rounds);
    std::printf(
        "| consumer | CPU %% of a core | CPU µs per poll | replies | peak memory MB |\n|---|---|---|---|---|\n");
    for (const auto& [name, list] : runs) {
        std::vector<double> cpu, perPoll, replies, rss;
        // The nominal number of polls, not the replies received: 60 s at 100 ms gives 600, so 300
        // ms of CPU time is 500 µs per poll, and 0.5 % of a core over 60 s of wall time.
        const double polls = o.seconds * 1000.0 / o.intervalMs;
        for (const Run& r : list) {
            cpu.push_back(r.cpuMs / (r.wallS * 1000) * 100);
            perPoll.push_back(r.cpuMs * 1000 / polls);
            replies.push_back(static_cast<double>(r.replies));
            rss.push_back(r.rssMb);
        }
        std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), cell(cpu, 4).c_str(), cell(perPoll, 1).c_str(),
                    cell(replies, 0).c_str(), cell(rss, 1).c_str());
    }
    std::printf("\nEach cell: median (min–max) over the rounds. Goal: quellix-log under 0.1 %% of a core.\n");
}

}  // namespace

int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("quellix-bench-recorder." + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Taken before the simulator starts, so the first load figure is free of the benchmark's own
    // work.
    const double loadBefore = load();
    const pid_t sim = spawn({std::string(QUELLIX_BIN) + "/quellix-sim", "--link", (dir / "com1").string(), "--quiet"},
                            dir / "sim.out");
    // Waits up to 2 s (100 times 20 ms) for the simulator's link to appear, as the consumers open
    // that path.
    for (int i = 0; i < 100 && !fs::exists(dir / "com1"); ++i) std::this_thread::sleep_for(20ms);
    std::map<std::string, std::vector<Run>> runs;
    for (int round = 0; round < o.rounds; ++round) {
        // The order rotates, so a burst of load from elsewhere hits each alike.
        for (std::size_t k = 0; k < std::size(kConsumers); ++k) {
            // With three consumers, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            const Consumer& c = kConsumers[(static_cast<std::size_t>(round) + k) % std::size(kConsumers)];
            const Run r = c.run(o, dir);
            std::fprintf(stderr, "round %d %s: %.1f ms CPU in %.1f s, %ld replies\n", round + 1, c.name, r.cpuMs,
                         r.wallS, r.replies);
            runs[c.name].push_back(r);
        }
    }
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    fs::remove_all(dir);
    report(o, runs, loadBefore);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "quellix-bench-recorder: %s\n", e.what());
    return 1;
}
