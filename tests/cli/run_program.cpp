/*
 * Runs a program to completion for the tests and collects its exit status, peak resident memory,
 * and everything it wrote to standard output and standard error. The child reads /dev/null as
 * stdin and writes to two fresh temporary files as stdout and stderr, and both files are read back
 * into the result and then removed. An optional working directory is applied to the child only.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workingDir) {
    char outPath[] = "/tmp/brimlock-run-out-XXXXXX";
    char errPath[] = "/tmp/brimlock-run-err-XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    ProgramResult result;
    // If either temporary file cannot be created, nothing is spawned and the result keeps its
    // default values.
    if (outFd < 0 || errFd < 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    std::vector<char*> args;
    // posix_spawn takes non-const pointers, hence the const_cast; the strings stay owned by argv
    // for the whole call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn uses args[0] as a path as it stands, with no PATH search.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        pid_t done = -1;
        // The wait is retried when a signal interrupts it.
        do {
            done = wait4(pid, &status, 0, &usage);
        } while (done < 0 && errno == EINTR);
        // A child ended by a signal reports -1; if the spawn itself failed, the defaults remain.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.peakRssKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    // The files are read only after the child has exited, so all of its output is present.
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    std::remove(outPath);
    std::remove(errPath);
    return result;
}
