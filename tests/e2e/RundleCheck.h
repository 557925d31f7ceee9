// Runs a host program's check mode ("--check -d Root Application") and collects what it prints
// and how it exits.
#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct RundleCheckResult {
    int status = -1;
    std::string output;  // standard output: the reports, one a line
};

// `program` runs under the name `name` (argument 0), which the test host reads to pick its
// fixtures; `arguments` follow it.
inline RundleCheckResult runRundleCheck(const std::string& program, const std::string& name,
                                        const std::vector<std::string>& arguments) {
    RundleCheckResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(name.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}
