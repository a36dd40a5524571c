// A writer of netCDF classic files (32-bit offsets, big-endian) with real variables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/runtime/binfile.h"

namespace netcdf {

enum class type { text = 2, single = 5, real = 6 };

/// Define the dimensions, variables and attributes; call `cdf_enddef`; then put the values in file
/// order: the fixed variables, and record by record the others. Calling `cdf_enddef` again rewrites
/// the header in place, with the new record count and attribute values.
///
/// Failures to write, and a file that would reach 2 GiB, raise `rt_exception`.
class dataset {
public:
    static constexpr int unlimited = 0;  ///< the length of the record dimension
    static constexpr int global = 0;     ///< the "variable" that owns the file's attributes

    explicit dataset(const std::string& path);

    /// These return numbers from 1. A record variable lists the record dimension first.
    int cdf_def_dim(std::string name, int length);
    int cdf_def_var(std::string name, type kind, const lvector& dimensions);

    /// Adds an attribute, or gives an existing one new values of the same size.
    void cdf_def_attr_text(int variable, const std::string& name, std::string_view text);
    void cdf_def_attr(int variable, const std::string& name, type kind,
                      std::initializer_list<double> values);

    void cdf_enddef(int record_count);
    void cdf_put(type kind, std::span<const double> values);
    void cdf_close() { file_.close_write(); }

private:
    struct attribute {
        std::string name;
        type kind = type::text;
        std::string text;
        std::vector<double> values;
    };
    struct dimension {
        std::string name;
        int length = 0;
    };
    struct variable {
        std::string name;
        type kind = type::real;
        lvector dimensions;
        std::vector<attribute> attributes;
        std::int32_t vsize = 0;  ///< bytes in all, or in one record
        std::int32_t begin = 0;
    };

    attribute& attribute_of(int variable, const std::string& name);
    void lay_out(std::int64_t header_size);
    void put_header(int record_count);
    void put_list_head(int tag, int count);
    void put_text(std::string_view text);
    void put_attributes(const std::vector<attribute>& list);

    binfile file_;
    vector1<dimension> dimensions_;
    vector1<variable> variables_;
    std::vector<attribute> attributes_;
};

}  // namespace netcdf
