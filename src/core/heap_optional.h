// An optional value kept on the heap: one pointer wide when empty. For fields
// that most records leave out, on records kept by the thousand (the stops of a
// long trip are moved and scanned as a block, so their size is their cost).
// Copies copy the value; comparison compares values, as with std::optional.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace vesk {

template <class T>
class HeapOptional {
public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(std::optional<T> value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    HeapOptional(const HeapOptional& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other) { return *this = HeapOptional(other); }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    void reset() { value_.reset(); }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
        return a.value_ ? (b.value_ && *a.value_ == *b.value_) : !b.value_;
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace vesk
