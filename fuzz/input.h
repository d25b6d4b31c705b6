// Reads a fuzz input as a stream of choices: small integers, times, doubles
// (special values included) and texts. Past the end every read gives zero, so
// any input is a complete program.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace vesk::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }

    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Each read is its own statement: the order of reads must not depend on the compiler.
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | (static_cast<std::uint64_t>(u32()) << 32);
    }
    bool flag() { return (u8() & 1) != 0; }
    // 0 .. n-1 (n > 0).
    std::size_t pick(std::size_t n) { return n <= 256 ? u8() % n : u16() % n; }

    // A double: mostly ordinary values in [-scale, scale], sometimes a special one.
    double f64(double scale = 1000.0) {
        const std::uint8_t kind = u8();
        if (kind < 200) return (static_cast<double>(u16()) / 65535.0 * 2.0 - 1.0) * scale;
        switch (kind % 12) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return 0.0;
            case 4: return -0.0;
            case 5: return std::numeric_limits<double>::max();
            case 6: return -std::numeric_limits<double>::max();
            case 7: return std::numeric_limits<double>::denorm_min();
            case 8: return 1e-300;
            case 9: return 9.3e18;  // beyond the range of a signed 64-bit integer
            default: {
                double d;
                const std::uint64_t bits = u64();
                std::memcpy(&d, &bits, sizeof d);
                return d;  // any bit pattern
            }
        }
    }

    // A time step in ms: mostly the given one, sometimes backwards, zero, large or extreme.
    std::int64_t step_ms(std::int64_t usual) {
        const std::uint8_t kind = u8();
        if (kind < 160) return usual;
        if (kind < 200) return static_cast<std::int64_t>(u16()) * 10;
        if (kind < 225) return -static_cast<std::int64_t>(u16()) * 10;
        if (kind < 235) return 0;
        if (kind < 245) return static_cast<std::int64_t>(u32()) * 1000;
        return static_cast<std::int64_t>(u64());
    }

    // An arbitrary time: any signed 64-bit value, extremes included.
    std::int64_t any_time() {
        switch (u8() % 4) {
            case 0: return std::numeric_limits<std::int64_t>::min();
            case 1: return std::numeric_limits<std::int64_t>::max();
            default: return static_cast<std::int64_t>(u64());
        }
    }

    // Up to `max` raw bytes, length first.
    std::string bytes(std::size_t max) {
        std::size_t n = u8();
        if (n > max) n = max;
        if (n > left()) n = left();
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

    // Everything not read yet.
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), left());
        pos_ = size_;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace vesk::fuzz
