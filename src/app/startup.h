// The start of the program: the command line, and the building of everything that lives as long.
#pragma once

#include <string>
#include <vector>

/// What the command line asks for beyond the process-wide switches.
struct start_params {
    std::string file;
    bool minimised = false;
    bool view_file = false;  ///< The file holds stored plots.
    bool dxf_file = false;   ///< The file is a drawing to convert.
    bool auto_run = false;
    bool debug_file = false;
    int invalid_switches = 0;
};

/// Reads the arguments after the program's name, and sets the switches of
/// "graphics/program/modes.h". A switch is "-" or "/" and a letter in either case; the last other
/// argument names the file.
start_params get_params(const std::vector<std::string>& arguments);

/// Runs the program. The result is 1 when a job failed while nobody was watching, and otherwise 0.
int mrvnmain(int argc, char** argv, const char* build_time, const char* build_date);
