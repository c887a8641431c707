/*
 * Draws the tuning chart by handing serialized plot data to a separate drawing program and saving
 * what it prints. MakeTuningPlotData turns a sweep and the recorded events into chart data, and
 * AddGridPanel stacks a panel of every grid point beneath that chart. WriteTuningPlot picks the
 * format from the extension, finds the program and runs it through pipes. It writes the image only
 * when the program exits with status zero and prints something.
 */
#include "tuning/tuning_plot.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "outputs/output_file.h"
#include "scoring/event_matching.h"

// environ is passed to posix_spawn so the drawing program inherits this process's environment.
extern char** environ;

namespace {

constexpr char kPlotProgram[] = "brimlock-tuning-plot";

// The plot program beside this one, or in ../libexec/brimlock/ from it.
std::string FindPlotProgram() {
    std::error_code ignored;
    // With the error_code overload, failure leaves self empty instead of throwing, so the
    // candidates become paths relative to the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / kPlotProgram, folder.parent_path() / "libexec" / "brimlock" / kPlotProgram}) {
        // The first executable candidate wins; an empty result tells WriteTuningPlot the program
        // is absent.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Runs program with input on its standard input; *output and *messages get its standard
// output and standard error. Returns its exit status, or -1 when it did not exit.
int RunPlotProgram(const std::string& program, const std::string& input, std::string* output,
                   std::string* messages, std::string* error) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps every pipe end from leaking into the child; the dup2 actions give it plain
    // copies on descriptors 0, 1 and 2.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure as its return value, not in errno, which is why
    // strerror(spawned) is used below.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    // The child's ends are closed here whether or not the spawn worked; the parent must drop its
    // copies of the write ends, or it would never see end of file on them.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        *error = program + ": " + std::strerror(spawned);
        return -1;
    }
    // The program reads all of its input before it writes anything, and the data are
    // a few kilobytes, so writing first and reading afterwards cannot stall. A program
    // that stops early closes the pipe: that must fail the write, not end this process.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &before);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // it stopped reading: its status says why
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    ::sigaction(SIGPIPE, &before, nullptr);
    // Both pipes are drained together so that neither fills and blocks the child while this side
    // waits on the other; a read of zero, or an error other than EINTR, closes that pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {output, messages};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped; a child ended by a signal yields
    // -1.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's last message line, which names its failure.
std::string LastLine(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Trailing whitespace is trimmed first so that a final newline does not make the last line
    // empty.
    const std::size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

}  // namespace

TuningPlotData MakeTuningPlotData(const std::vector<SweepRow>& sweep,
                                  const TuningRecommendation& recommendation,
                                  const std::vector<TuningRecording>& recordings, int threshold,
                                  double tolerance) {
    TuningPlotData data;
    for (const SweepRow& row : sweep) {
        data.points.push_back(TuningPlotData::Point{row.threshold, Precision(row.total),
                                                    Recall(row.total), F1(row.total),
                                                    FalseAlarmsPerHour(row.total)});
    }
    // A recommendation with no best F1 is drawn as threshold 0, which the plot data treats as
    // none.
    data.recommended = recommendation.bestF1.value_or(0);
    data.eventThreshold = threshold;
    for (const TuningRecording& r : recordings) {
        const EventMatch match = MatchDetectionEvents(r.events, r.annotations, tolerance);
        for (std::size_t i = 0; i < r.events.size(); ++i) {
            // An event matched to an annotation is a true hit; annotationOf is negative for an
            // unmatched event.
            auto& bins = match.annotationOf[i] >= 0 ? data.trueHits : data.falseHits;
            bins[static_cast<std::size_t>(PeakBin(r.events[i].peakSimilarity))] += 1;
        }
    }
    return data;
}

TuningPlotData AddGridPanel(TuningPlotData shown, const ParameterGrid& grid,
                            const std::vector<GridPointResult>& points,
                            std::optional<std::size_t> recommended) {
    TuningPlotData::Grid panel;
    for (const GridAxis& axis : grid.axes) panel.axes.push_back(axis.name);
    for (const GridPointResult& p : points) {
        panel.points.push_back(TuningPlotData::Grid::Point{p.values, GridPointF1(p),
                                                           p.recommendation.bestF1.value_or(0)});
    }
    panel.recommended = recommended;
    // The panel's height is added to the whole, so the chart above keeps its own height and the
    // width is unchanged.
    panel.height = GridPanelHeight(points.size());
    shown.height += panel.height;
    shown.grid = std::move(panel);
    return shown;
}

bool WriteTuningPlot(const std::string& path, TuningPlotData data, std::string* error) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension is compared without regard to case; anything other than .svg, including no
    // extension at all, yields PNG.
    data.format = extension == ".svg" ? TuningPlotData::Format::Svg : TuningPlotData::Format::Png;
    const std::string program = FindPlotProgram();
    if (program.empty()) {
        *error = path + ": cannot draw the plot: " + kPlotProgram +
                 " is not installed beside brimlock-scan";
        return false;
    }
    std::string image, messages, cause;
    const int status = RunPlotProgram(program, SerializePlotData(data), &image, &messages, &cause);
    // An empty image counts as failure even with status zero. The cause is the spawn or pipe error
    // if there is one, else the program's last message line, else its status.
    if (status != 0 || image.empty()) {
        if (cause.empty()) cause = LastLine(messages);
        if (cause.empty()) cause = program + " failed (status " + std::to_string(status) + ")";
        *error = path + ": cannot draw the plot: " + cause;
        return false;
    }
    // Nothing is opened at path until the image is complete in memory.
    COutputFile file;
    if (!file.Open(path, error)) return false;
    file.Write(image);
    return file.Commit(error);
}
