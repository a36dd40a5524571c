/*
 * Writes a netCDF classic file in big-endian order from definitions held in memory. Ending the
 * definitions lays out the variables and writes the header; values are then appended at the
 * current position. They carry no variable id, so the caller must put them in layout order: the
 * fixed variables, then record by record, each in order of definition. Ending the definitions
 * again rewrites the header in place with a new record count and changed attributes.
 */
#include "plot/export/netcdf.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"

namespace netcdf {
namespace {

constexpr int dimension_tag = 10, variable_tag = 11, attribute_tag = 12;

int size_of(type kind) { return kind == type::real ? 8 : 4; }

std::int32_t checked_offset(std::int64_t bytes, const binfile& file) {
    if (bytes > INT32_MAX)
        MB::uncle(strformat("Write: %s\nA netCDF file must stay below 2 GiB", file.path().c_str()));
    return static_cast<std::int32_t>(bytes);
}

// Clamps first, because converting a finite double beyond the range of float is undefined; 1e300
// becomes the largest float.
float narrowed(double value) {
    constexpr double most = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -most, most));
}

}  // namespace

dataset::dataset(const std::string& path) {
    file_.create(path);
    file_.set_byte_order(std::endian::big);
}

int dataset::cdf_def_dim(std::string name, int length) {
    return dimensions_.push({std::move(name), length});
}

int dataset::cdf_def_var(std::string name, type kind, const lvector& dimensions) {
    return variables_.push({std::move(name), kind, dimensions, {}});
}

// Defining a name again replaces its attribute. Once the header is written, a replacement must
// keep the encoded size and no attribute may be added, or the rewritten header would run into the
// data.
dataset::attribute& dataset::attribute_of(int owner, const std::string& name) {
    std::vector<attribute>& list = owner == global ? attributes_ : variables_[owner].attributes;
    const auto found = std::ranges::find(list, name, &attribute::name);
    return found != list.end() ? *found : list.emplace_back();
}

void dataset::cdf_def_attr_text(int owner, const std::string& name, std::string_view text) {
    attribute_of(owner, name) = {name, type::text, std::string{text}, {}};
}

void dataset::cdf_def_attr(int owner, const std::string& name, type kind,
                           std::initializer_list<double> values) {
    attribute_of(owner, name) = {name, kind, {}, values};
}

void dataset::cdf_enddef(int record_count) {
    if (file_.tell() == 0) {
        // Sizes and offsets are still unset here, but their fields have a fixed width, so the
        // header's length is already final.
        put_header(0);  // only to learn its size, on which the offsets in it depend
        lay_out(file_.tell());
    }
    const std::int64_t end = file_.tell();
    file_.seek(0);
    put_header(record_count);
    file_.seek(end);
}

void dataset::lay_out(std::int64_t offset) {
    for (const bool records : {false, true})
        for (variable& v : variables_) {
            if ((dimensions_[v.dimensions.front()].length == unlimited) != records) continue;
            v.vsize = size_of(v.kind);
            // The record dimension counts as 1, so `vsize` is one record's share: a float variable
            // over it and axes of 10 and 20 points takes 4 * 1 * 10 * 20 = 800 bytes.
            for (const int d : v.dimensions)
                v.vsize = checked_offset(std::int64_t{v.vsize} * std::max(dimensions_[d].length, 1),
                                         file_);
            v.begin = checked_offset(offset, file_);
            offset += v.vsize;
        }
    checked_offset(offset, file_);
}

void dataset::cdf_put(type kind, std::span<const double> values) {
    checked_offset(file_.tell() + std::ssize(values) * size_of(kind), file_);
    for (const double value : values)
        kind == type::real ? file_.put_double(value) : file_.put_float(narrowed(value));
}

void dataset::put_list_head(int tag, int count) {
    file_.put_long(count > 0 ? tag : 0);
    file_.put_long(count);
}

void dataset::put_text(std::string_view text) {
    file_.put_long(static_cast<std::int32_t>(text.size()));
    file_.write(text.data(), text.size());
    // Pads to a multiple of four, as the format requires: five bytes of text get three zeros,
    // eight get none.
    for (std::size_t n = text.size(); n % 4 != 0; ++n) file_.put_byte(0);
}

void dataset::put_attributes(const std::vector<attribute>& list) {
    put_list_head(attribute_tag, static_cast<int>(list.size()));
    for (const attribute& a : list) {
        put_text(a.name);
        file_.put_long(static_cast<int>(a.kind));
        if (a.kind == type::text) {
            put_text(a.text);
        } else {
            file_.put_long(static_cast<std::int32_t>(a.values.size()));
            cdf_put(a.kind, a.values);
        }
    }
}

void dataset::put_header(int record_count) {
    file_.write("CDF\1", 4);
    file_.put_long(record_count);
    put_list_head(dimension_tag, dimensions_.size());
    for (const dimension& d : dimensions_) {
        put_text(d.name);
        file_.put_long(d.length);
    }
    put_attributes(attributes_);
    put_list_head(variable_tag, variables_.size());
    for (const variable& v : variables_) {
        put_text(v.name);
        file_.put_long(v.dimensions.size());
        // Dimension ids count from 1 in memory but from 0 in the file.
        for (const int d : v.dimensions) file_.put_long(d - 1);
        put_attributes(v.attributes);
        file_.put_long(static_cast<int>(v.kind));
        file_.put_long(v.vsize);
        file_.put_long(v.begin);
    }
}

}  // namespace netcdf
