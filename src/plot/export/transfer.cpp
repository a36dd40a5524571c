/*
 * Reads a transfer file into a record of mesh and variable values and adds it to the run's table.
 * The reader goes through the file strictly in order, from version, basis and variables to the
 * domain sections and the blocks of nodes and cells, and the last count and tag read decide what
 * comes next. Once parsed, the mesh gets its neighbours, is checked and has its finder built
 * before the record is stored. Names are then bound to the record's variables one after another.
 */
#include "plot/export/transfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/displaypad.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "plot/export/transfer_table.h"
#include "reader/data_file.h"
#include "solve/pdedat.h"

namespace transfer {
namespace {

constexpr int largest_item = UINT16_MAX;     ///< of the joints, edges, faces, regions and materials
// Cubed, this is 1e270, still below the largest double of about 1.8e308.
constexpr double largest_coordinate = 1e90;  ///< volumes must stay finite
/// The numbers that a file gives its nodes and cells may have gaps, but are at most this many
/// times its lines.
constexpr int numbering_spread = 16;

/// A table of domain items. Only whether any of them has an image or a jump is of use here.
struct domain_section {
    const char* tag;
    bool numbered;
    int fields;
    // Field positions counted from 1. Joints have one such field and repeat it; regions have none,
    // and 0 matches no position.
    std::array<int, 2> image_fields;
    bool named;
};

// The order matters: load_transfer goes through this table once, so a file may omit sections but
// must keep the rest in this sequence.
constexpr domain_section domain_sections[] = {{"JOINTS", true, 4, {1, 1}, false},
                                              {"EDGES", true, 9, {4, 9}, true},
                                              {"FACES", true, 8, {4, 8}, true},
                                              {"REGIONS", false, 5, {0, 0}, true}};

/// Reads one file into a record. No number indexes anything before it has been range-checked.
class transfer_reader {
public:
    transfer_reader(transfer_record& record, textfile& file, bool with_mesh,
                    const textloc& name_position)
        : record_{record},
          mesh_{record.mesh},
          file_{file},
          tokens_{file},
          with_mesh_{with_mesh},
          name_position_{name_position},
          lines_{file.text_body().size()} {}

    void load_transfer() {
        read_version();
        read_basis();
        read_variables();
        tag_line();
        // read_section ends by reading the next count and tag, so the same pass can go on to match
        // a later entry.
        for (const domain_section& section : domain_sections)
            if (tag_ == section.tag) read_section(section);
        // An empty first NODES line is passed over. After that, a count of zero ends the loop over
        // blocks.
        if (count_ == 0 && tag_ == "NODES") tag_line();
        for (int block = 1; count_ > 0; ++block) {
            require(tag_ == "NODES" && block <= largest_item);
            read_block(block);
            tag_line();
        }
        require(mesh_.cell_count() > 0);
    }

private:
    [[noreturn]] void table_err(std::string_view message) const {
        parse_error(file_.position(), message);
    }
    [[noreturn]] void xfer_err() const {
        table_err(strformat("Invalid Transfer File '%s'", record_.file_name.c_str()));
    }
    void require(bool valid) const {
        if (!valid) xfer_err();
    }
    // Takes a token even when it doesn't match. The caller must then examine that token or put it
    // back.
    bool next_is(char wanted) {
        return tokens_.next() == token_kind::character && tokens_.character() == wanted;
    }

    // A token of the wrong kind is reported as a bad item, a number outside the range as an
    // invalid file.
    int load_int(int least = 0, int most = INT32_MAX) {
        if (tokens_.next() != token_kind::integer || tokens_.status() != token_status::ok)
            table_err("Bad Transfer Item");
        require(tokens_.integer() >= least && tokens_.integer() <= most);
        return tokens_.integer();
    }

    double load_num() {
        // Minus signs are tokens of their own, so two of them cancel. The test that ends the loop
        // has already read the number, which is why kind is examined without another call to next.
        double sign = 1;
        while (next_is('-')) sign = -sign;
        if (tokens_.kind() != token_kind::integer && tokens_.kind() != token_kind::real)
            table_err("Bad Transfer Item");
        return sign * tokens_.real();
    }

    std::string load_string() {
        const token_kind kind = tokens_.next();
        if (kind != token_kind::word && kind != token_kind::string) table_err("Bad Transfer Item");
        return tokens_.text();
    }

    /// A count and its tag. Every counted item takes a line, which bounds the count.
    void tag_line() {
        // In a file of 200 lines no count may pass 200 unless max_cell_nodes is larger. That
        // allowance is for DOF, which counts the nodes of a cell and not lines, and could exceed
        // the length of a tiny file.
        count_ = load_int(0, std::max(lines_, max_cell_nodes));
        tag_ = bstring::upcase(load_string());
    }
    int count_of(std::string_view tag) {
        tag_line();
        require(tag_ == tag);
        return count_;
    }

    void read_version() {
        require(tokens_.next() == token_kind::word && tokens_.text() == "Morvane");
        require(tokens_.next() == token_kind::word);
        const std::string& version = tokens_.text();
        require(version == "v301" || version == "v400" || version == "v500");
        // The digit after the v: "v400" gives 4. Mesh data needs at least that.
        record_.version = version[1] - '0';
        if (with_mesh_ && record_.version <= 3)
            table_err("Transfer File written without mesh data");
        file_.next_line();
        file_.next_line();  // the title
    }

    // The selector must not be negative. Both callers get it through load_int with a least value
    // of 0.
    static bool is_element(int selector) {
        return selector < basis_count && basis_table[selector].order > 0;
    }

    void read_basis() {
        const int dimension = count_of("DIMENSIONS");
        for (int axis = 1; axis <= dimension; ++axis) require(tokens_.next() == token_kind::word);
        const int selector = count_of("BASIS");
        const int nodes = count_of("DOF");
        // is_element comes first, as it keeps the selector within basis_table before the other
        // tests index it.
        require(is_element(selector) && basis_table[selector].dimension == dimension &&
                basis_table[selector].nodes == nodes);
        mesh_.set_basis(static_cast<basis_id>(selector));
    }

    void read_variables() {
        record_.variables.resize(count_of("VARIABLES"));
        for (transfer_record::variable& variable : record_.variables) {
            const token_kind name = tokens_.next();
            require(name == token_kind::word || name == token_kind::string);
            // A name followed by '=' has a single value for the whole file, as in T = 5. Otherwise
            // the token read ahead belongs to the next item and is put back, and the values come
            // later, one with each node.
            variable.nodal = !next_is('=');
            if (variable.nodal)
                tokens_.unget_token();
            else
                variable.values.push(load_num());
        }
    }

    void read_section(const domain_section& section) {
        for (int item = 1; item <= count_; ++item) {
            // The numbers must run 1, 2, 3 without gaps.
            if (section.numbered) load_int(item, item);
            for (int field = 1; field <= section.fields; ++field)
                if (load_num() != 0 && std::ranges::count(section.image_fields, field))
                    record_.has_images = true;
            if (section.named) load_string();
        }
        tag_line();
    }

    void read_block(int block) {
        // Both are kept aside here, because reading nodes changes the node count and the CELLS
        // line overwrites count_.
        const int first = mesh_.node_count(), nodes = count_;
        for (int i = 1; i <= nodes; ++i) read_node(block);
        const int cells = count_of("CELLS");
        for (int i = 1; i <= cells; ++i) read_cell(block, first, nodes);
    }

    /// Starts the part of a line that only TRANSFERMESH reads, and returns the number that the node
    /// or cell had.
    int read_written_number() {
        // The colon separates the mesh data from the rest of the line. When it is absent, the
        // error points at the file name in the script, not into the transfer file.
        if (!next_is(':')) parse_error(name_position_, "No Mesh Data in Mesh Transfer File");
        return load_int(1, numbering_spread * lines_);
    }

    void read_node(int block) {
        point3 p;
        for (int axis = 1; axis <= mesh_.dimension; ++axis) {
            p[axis] = load_num();
            require(std::abs(p[axis]) <= largest_coordinate);
        }
        const int node = mesh_.new_node(p, block);
        // Each nodal variable gains one value for each new node, which keeps its values aligned
        // with the mesh's node numbers across blocks.
        for (transfer_record::variable& variable : record_.variables)
            if (variable.nodal) variable.values.push(load_num());
        if (with_mesh_) {
            record_.node_numbers.push(read_written_number());
            // Read in a statement of its own, since C++ doesn't fix the order in which two reads
            // among the arguments of one call would happen.
            const int kind = load_int(0, static_cast<int>(node_kind::pboundary));
            mesh_.set_node_kind(node, static_cast<node_kind>(kind), load_int(0, largest_item));
            record_.node_images.push(load_int());
            if (record_.node_images.back() > 0) record_.has_images = true;
        }
        // Without mesh data wanted, this also skips the unread part of the line from the colon on.
        file_.next_line();
    }

    void read_cell(int block, int nodes_before, int nodes_in_block) {
        const int cell = mesh_.new_cell(block);
        const int shape = load_int();
        require(is_element(shape));
        mesh_.XBASIS[cell] = static_cast<basis_id>(shape);
        // A cell may have the basis of the file or its linear counterpart. Either way,
        // nodes_per_cell node numbers follow.
        require(mesh_.XBASIS[cell] == mesh_.basis || mesh_.XBASIS[cell] == mesh_.linear_basis);
        for (int k = 1; k <= mesh_.nodes_per_cell; ++k) {
            // Cells number their nodes from 1 within the block. With 100 nodes in earlier blocks,
            // a written 7 means node 107.
            const int node = nodes_before + load_int(1, nodes_in_block);
            // A node listed twice in one cell makes the file invalid.
            require(mesh_.find_node(cell, node) == 0);
            mesh_.NODIX(cell, k) = node;
            mesh_.new_nodecell(node, cell);
        }
        if (with_mesh_) {
            record_.cell_numbers.push(read_written_number());
            mesh_.CELLREG[cell] = load_int(1, largest_item);
            mesh_.CELLMAT[cell] = load_int(1, largest_item);
            for (int side = 1; side <= mesh_.sides(); ++side)
                mesh_.BDID(cell, side) = load_int(0, largest_item);
        }
        file_.next_line();
    }

    transfer_record& record_;
    compmesh& mesh_;
    textfile& file_;
    ttoken tokens_;
    bool with_mesh_;
    textloc name_position_;
    int lines_;
    // The last count line read. Each call of tag_line replaces both this and the tag.
    int count_ = 0;
    std::string tag_;
};

}  // namespace

// Returns the record's number in the table, which bind_next takes. The record belongs to this
// function until the final push, so a file that fails to parse adds nothing to the table.
int transferer(pdedat& run, const std::string& file_name, const textloc& keyword_position,
               const textloc& name_position, bool with_mesh) {
    const trace_scope trace{"transfer::transferer"};
    transfer_table& table = *run.transfers;
    // A run takes its mesh from one transfer at most, and a second request is refused before its
    // file is opened.
    if (with_mesh && table.mesh_source) parse_error(keyword_position, "Conflicting Mesh Transfers");
    textfile* file = open_data_file(run, file_name);
    if (!file) parse_error(name_position, "Missing Transfer File");

    auto record = std::make_unique<transfer_record>();
    record->file_name = file->name();
    record->position = keyword_position;
    const pad_line progress{run.pad(), "Read Transfer File"};
    transfer_reader{*record, *file, with_mesh, name_position}.load_transfer();
    file->close();

    compmesh& mesh = record->mesh;
    if (mesh.dimension == 2) coremesh2::resolve_nabors2(mesh);
    if (mesh.dimension == 3) coremesh3::resolve_nabors3(mesh);
    mesh.check_mesh(mesh.basis, 0);
    run.pad().report(0, "Build Transfer Finder");
    mesh.finder.build_finder();
    record->cell.init(mesh.basis);

    // Must precede the push, because the move leaves the local pointer null. The record itself
    // stays at the same address when its ownership passes to the table.
    if (with_mesh) table.mesh_source = record.get();
    return table.records.push(std::move(record));
}

// Hands out variables in file order, counted from 1. With three variables, successive calls return
// 1, 2 and 3, and a fourth is an error at the name that asked.
int bind_next(pdedat& run, int number, const textloc& where) {
    transfer_record& record = *run.transfers->records[number];
    if (record.bound_count == record.variables.size()) parse_error(where, "No Data For This Name");
    return ++record.bound_count;
}

}  // namespace transfer
