// The texts that name the program and its build.
#pragma once

#include <string>
#include <string_view>

namespace verdat {

inline constexpr const char* product_name = "Morvane";
inline constexpr const char* version = "5.1.0s";
inline constexpr const char* script_extension = "pde";
inline constexpr const char* plot_extension = "pg5";
inline constexpr const char* description = "Finite element solutions of differential equations";
inline constexpr const char* maker = "Tavelon Inc.";
inline constexpr const char* web_address = "www.tavelon.example";

/// Records when the program was built, as "12:00:00" and "Jan 15 2027". Called once at start-up.
void get_version(std::string_view build_time, std::string_view build_date);

std::string product_and_version();  ///< "Morvane 5.1.0s": plot head lines and stored plots.
std::string build_stamp();          ///< "12:00:00  Jan 15 2027"
std::string banner();               ///< "Morvane Version 5.1.0s  12:00:00 Jan 15 2027": logs.

}  // namespace verdat
