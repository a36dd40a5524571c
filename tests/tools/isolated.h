// Runs work in a process of its own, so that a crash or a hang is a result like any other.
#pragma once

#include <functional>
#include <string>

struct isolated_result {
    std::string fault;       ///< How the process died; empty when the work returned.
    std::string text;        ///< What the work returned.
    double megabytes = 0;    ///< The peak resident memory.
    double cpu_seconds = 0;  ///< The processor time, user and system.
};

/// The work is stopped when it has used `cpu_seconds` of processor time.
isolated_result run_isolated(const std::function<std::string()>& work, int cpu_seconds);
