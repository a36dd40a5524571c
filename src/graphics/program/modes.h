// The process-wide switches and the batch list: set by the application, read by the core.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline bool batch_mode = false;      ///< Jobs run one after another and close when they end.
inline bool silent_mode = false;     ///< There is no window, and nothing may wait for the user.
inline bool parse_only = false;      ///< A run ends once its script is parsed.
inline bool exit_when_done = false;  ///< A finished job closes; the program ends with the last.
inline bool text_echo = false;       ///< Every text that is painted goes to the debug stream too.

/// True when nobody is there to answer a question.
inline bool unattended() { return batch_mode || silent_mode; }

/// The one run log that all runs of a batch share. The application closes it when the batch ends.
inline std::FILE* batch_log = nullptr;

/// The scripts of a BATCH list. The reader fills it and the control loop works through it.
struct batch_list {
    std::string folder;              ///< Of the script that holds the list, with its "/".
    std::vector<std::string> names;  ///< Paths that were found to exist.
    std::size_t started = 0;         ///< How many of the names have been started.
    int pad_line = 0;                ///< Status line that counts the files while they are checked.
};

inline batch_list batch_files;

/// Failures so far. A program that nobody watches reports them through its exit status.
inline int failure_count = 0;

inline void count_failure() { ++failure_count; }
