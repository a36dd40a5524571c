// The stored-plot file, in which a run keeps every plot it shows.
//
// The file is a header and then groups, each the frames drawn at one moment of the run:
//
//     write_header   { write_group  { write_frame }  end_group }
//
// Numbers are in the writer's byte order; a reader tells which from the length of the banner.
#pragma once

#include <optional>
#include <string>

class binfile;
class plotpanel;
struct mode_words;

namespace plotfile {

struct header {
    std::string banner;  ///< Product and version.
    std::string text;    ///< The script's name and the date of the run.
    int panes = 0;
    int modes = 0;
    bool time_dependent = false;
    int stages = 0;
};

struct group {
    int nodes = 0;  ///< A count below 1 ends the data.
    int cells = 0;
    double rms_error = 0;
    double time = 0;
    int cycle = 0;
    int cpu_msec = 0;
    int stage = 0;  ///< 0 in a problem without stages.
    int grid = 0;
    int frames = 0;
};

void write_header(binfile& file, const header& head);
void write_group(binfile& file, const group& record);

/// Writes the picture of `pane` as a frame that will be shown in pane number `frame`.
void write_frame(binfile& file, const plotpanel& panel, int pane, int frame,
                 const mode_words& words, const std::string& caption);

/// Ends a group and flushes the file.
void end_group(binfile& file);

/// Reads the header of a file that has just been opened, and sets the file's byte order.
header read_header(binfile& file);

/// The next group record, or nothing at the end of the data. Here and in `read_frame`, damage is
/// an `exec_err`.
std::optional<group> read_group(binfile& file, const header& head);

/// Reads a frame into its pane and returns the pane's number.
int read_frame(binfile& file, plotpanel& panel, bool repaint);

/// True when the group that has been read was written to its end.
bool read_group_end(binfile& file);

}  // namespace plotfile
