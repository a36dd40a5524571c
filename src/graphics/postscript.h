// Encapsulated PostScript of a pane, on a page of 10 by 7.5 inches.
#pragma once

#include <string>

struct plotwindow;

namespace postscript {

/// The whole document. Lines are `pen_factor` thousandths of the page's width wide.
std::string document(const plotwindow& window, int pen_factor, const std::string& title);

/// Writes the document, with its path as title. False when the file could not be written whole.
bool write_file(const plotwindow& window, int pen_factor, const std::string& path);

}  // namespace postscript
