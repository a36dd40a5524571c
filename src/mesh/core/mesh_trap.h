// What every mesh trap writes to the debug stream.
#pragma once

#include <string>

class coremesh;

/// Writes the message, the traceback, the grid report under its title and the message again.
void report_mesh_fault(coremesh& mesh, const std::string& message, const char* title);
