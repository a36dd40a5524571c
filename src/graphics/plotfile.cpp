/*
 * Writes and reads stored plots through a `binfile`, each read function taking the fields in the
 * order in which its write function put them. `read_header` has to come first, because it settles
 * the byte order for all later reads. Pictures pass through the panel's `writeplot` and
 * `readplot`, and a frame count or pane number out of range ends in `garbled`.
 */
#include "graphics/plotfile.h"

#include <cstdint>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "graphics/plotpanel.h"

namespace plotfile {
namespace {

// Keeps the low 16 bits, so a value must lie in 0 to 65535 to come back unchanged from
// `get_ushort`; -1 would come back as 65535.
void put_short(binfile& file, int value) { file.put_ushort(static_cast<std::uint16_t>(value)); }

/// Each record ends in a counted list of words that is kept for later versions of the format.
void put_no_extras(binfile& file) { put_short(file, 0); }

void skip_extras(binfile& file) {
    for (int count = file.get_ushort(); count > 0; --count) file.get_ushort();
}

[[noreturn]] void garbled() { exec_err("GARBLED PLOTFILE"); }

}  // namespace

void write_header(binfile& file, const header& head) {
    file.put_string(head.banner);
    file.put_string(head.text);
    put_short(file, head.panes);
    put_short(file, head.modes);
    put_short(file, head.time_dependent);
    put_short(file, head.stages);
    put_no_extras(file);
}

void write_group(binfile& file, const group& record) {
    file.put_long(record.nodes);
    file.put_long(record.cells);
    file.put_double(record.rms_error);
    file.put_double(record.time);
    file.put_long(record.cycle);
    file.put_long(record.cpu_msec);
    put_short(file, record.stage);
    put_short(file, record.grid);
    put_short(file, record.frames);
    put_no_extras(file);
}

void write_frame(binfile& file, const plotpanel& panel, int pane, int frame,
                 const mode_words& words, const std::string& caption) {
    put_short(file, frame);
    put_short(file, words.request);
    put_short(file, words.mode);
    put_short(file, words.sequence);
    file.put_string(caption);
    put_no_extras(file);
    panel.writeplot(file, pane, frame);
}

void end_group(binfile& file) {
    put_short(file, 0);
    file.flush();
}

header read_header(binfile& file) {
    constexpr int longest_banner = 255;
    // The first word is the banner's length, which must be 1 to 255 for this test. A length of 20
    // (0x0014) read in the wrong order is 0x1400, or 5120, and turns swapping on. The seek then
    // lets the banner be read again from its start.
    if (file.get_ushort() > longest_banner) file.swap = true;
    file.seek(0);

    header head;
    head.banner = file.get_string();
    head.text = file.get_string();
    head.panes = file.get_ushort();
    head.modes = file.get_ushort();
    head.time_dependent = file.get_ushort() != 0;
    head.stages = file.get_ushort();
    skip_extras(file);
    return head;
}

std::optional<group> read_group(binfile& file, const header& head) {
    group record;
    record.nodes = file.get_long();
    // Returns before the other fields are read, so this one number is enough to end the data.
    if (record.nodes < 1) return std::nullopt;
    record.cells = file.get_long();
    record.rms_error = file.get_double();
    record.time = file.get_double();
    record.cycle = file.get_long();
    record.cpu_msec = file.get_long();
    record.stage = file.get_ushort();
    record.grid = file.get_ushort();
    record.frames = file.get_ushort();
    if (record.frames > head.panes) garbled();
    skip_extras(file);
    return record;
}

int read_frame(binfile& file, plotpanel& panel, bool repaint) {
    const int pane = file.get_ushort();
    // Checked before the panel is used: `readplot` ignores a pane that does not exist, which would
    // leave the frame's lists unread and the next read out of step.
    if (pane < 1 || pane > panel.highest_pane()) garbled();
    const int request = file.get_ushort();
    const int mode = file.get_ushort();
    const int sequence = file.get_ushort();
    panel.setmodemap(pane, request, mode, sequence);
    panel.setcaption(pane, file.get_string());
    skip_extras(file);
    panel.readplot(file, pane, repaint);
    return pane;
}

bool read_group_end(binfile& file) { return file.get_ushort() == 0 && !file.at_end(); }

}  // namespace plotfile
