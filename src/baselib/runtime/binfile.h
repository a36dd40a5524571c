// A buffered binary file with a choice of byte order.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "baselib/runtime/output_file.h"

/// Every failure to write raises `rt_exception` with the path and the system's reason. Reading
/// past the last byte is no error: it yields zeros and enters the state `end_of_input`.
class binfile {
public:
    enum class state { closed, reading, writing, end_of_input };

    bool swap = false;  ///< reverse the bytes of every number

    /// Creates or truncates a file for writing.
    void create(const std::string& path);
    /// Opens a file for reading; false when that fails.
    [[nodiscard]] bool open(const std::string& path);
    /// Flushes and closes; the destructor closes too, but cannot report a failure.
    void close_write();
    void close_read();

    state status() const { return state_; }
    bool is_open() const { return state_ != state::closed; }
    bool at_end() const { return state_ == state::end_of_input; }
    const std::string& path() const { return path_; }
    void set_byte_order(std::endian order) { swap = order != std::endian::native; }

    std::int64_t tell() const;
    /// Moves to an absolute offset; a reader leaves the state `end_of_input`.
    void seek(std::int64_t offset);
    void flush();

    void write(const void* bytes, std::size_t count);
    /// As `write`, for tens of megabytes: the bytes are written on another thread while `tick`
    /// is called on this one (see `worker::while_ticking`), and what `tick` throws leaves only
    /// once all are written. The file must not be touched meanwhile.
    void write_ticking(const void* bytes, std::size_t count, const std::function<void()>& tick);
    void put_byte(std::uint8_t value) { put(value); }
    void put_short(std::int16_t value) { put(value); }
    void put_ushort(std::uint16_t value) { put(value); }
    void put_long(std::int32_t value) { put(value); }
    void put_float(float value) { put(value); }
    void put_double(double value) { put(value); }
    /// A 16-bit length, then the bytes; a longer text is cut at 65,535 bytes.
    void put_string(std::string_view text);

    /// Returns the number of bytes that the file still had.
    std::size_t read(void* bytes, std::size_t count);
    std::int16_t get_short() { return get<std::int16_t>(); }
    std::uint16_t get_ushort() { return get<std::uint16_t>(); }
    std::int32_t get_long() { return get<std::int32_t>(); }
    double get_double() { return get<double>(); }
    std::string get_string();
    /// Reads a line that ends with LF, CR, CR LF, NUL or ^Z; ^Z also ends the input.
    /// False when no line was left.
    bool read_line(std::string& line);

private:
    template <class T>
    void put(T value) {
        auto bytes = std::bit_cast<std::array<char, sizeof(T)>>(value);
        if (swap) std::ranges::reverse(bytes);
        write(bytes.data(), bytes.size());
    }
    template <class T>
    T get() {
        std::array<char, sizeof(T)> bytes;
        read(bytes.data(), bytes.size());
        if (swap) std::ranges::reverse(bytes);
        return std::bit_cast<T>(bytes);
    }
    void require(state wanted) const;
    [[noreturn]] void fail(const char* operation) const;

    file_handle stream_;
    std::string path_;
    state state_ = state::closed;
};
