/*
 * Stores the build time and date passed to get_version and joins them with the fixed product name
 * and version; before that call build_stamp yields just its two separating spaces.
 */
#include "graphics/shell/verdat.h"

namespace verdat {
namespace {

std::string time_of_build;
std::string date_of_build;

}  // namespace

void get_version(std::string_view build_time, std::string_view build_date) {
    time_of_build = build_time;
    date_of_build = build_date;
}

std::string product_and_version() { return std::string{product_name} + " " + version; }

std::string build_stamp() { return time_of_build + "  " + date_of_build; }

std::string banner() {
    return std::string{product_name} + " Version " + version + "  " + time_of_build + " " +
           date_of_build;
}

}  // namespace verdat
