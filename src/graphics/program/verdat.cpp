/*
 * Keeps the build time and date handed to get_version in two file-local strings, from which
 * build_stamp and banner compose their texts; until that call both strings are empty.
 */
#include "graphics/program/verdat.h"

#include "baselib/text/bstring.h"

namespace verdat {
namespace {

std::string time_of_build;
std::string date_of_build;

}  // namespace

void get_version(std::string_view build_time, std::string_view build_date) {
    time_of_build = build_time;
    date_of_build = build_date;
}

std::string product_and_version() { return strformat("%s %s", product_name, version); }

std::string build_stamp() { return time_of_build + "  " + date_of_build; }

std::string banner() {
    return strformat("%s Version %s  %s %s", product_name, version, time_of_build.c_str(),
                     date_of_build.c_str());
}

}  // namespace verdat
