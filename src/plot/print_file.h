// The print file of a plot that writes its own lines, which may or may not be wanted.
#pragma once

#include <memory>
#include <string>

#include "plot/export/export_file.h"

class print_file {
public:
    /// Opens the file of the request's `count`-th showing and writes its header, if `wanted`.
    print_file(plotrec& request, bool wanted, int count) {
        if (!wanted) return;
        file_.reset(new export_file(exporter::get_print_file(request, count)));
        if (get()) exporter::print_header(request, *file_);
    }

    /// Null when nothing is to be written.
    output_file* get() const { return file_ && file_->is_open() ? file_.get() : nullptr; }

    void line(const std::string& text) {
        if (get()) file_->print(" %s\n", text.c_str());
    }

    /// Closes the file and reports anything that was lost.
    void finish() {
        if (get()) file_->finish();
    }

private:
    std::unique_ptr<export_file> file_;
};
