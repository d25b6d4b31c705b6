// Read-only JSON document for the answers the host passes in: the whole text
// in one flat array of nodes, so reading a route answer of thousands of
// members costs a few allocations instead of one per member. Strings without
// escapes are read in place, so the document borrows its text: the text must
// outlive it. It accepts exactly what `parse` accepts, with the same fault
// descriptions; `to_value` gives the tree `parse` would have given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace vesk::json {

class Document;

// One value of a document. Cheap to copy; valid while its document lives
// where it was when the view was taken.
class View {
public:
    enum class Kind : std::uint8_t { Null, False, True, U64, I64, F64, String, Array, Object };

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::False || kind() == Kind::True; }
    bool is_i64() const { return kind() == Kind::I64; }
    bool is_u64() const { return kind() == Kind::U64; }
    bool is_f64() const { return kind() == Kind::F64; }
    bool is_integer() const { return is_i64() || is_u64(); }
    bool is_number() const { return is_integer() || is_f64(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Typed reads; nullopt when the value has another type.
    std::optional<bool> as_bool() const;
    std::optional<std::string_view> as_string() const;
    // Any number as a double (integers converted).
    std::optional<double> as_f64() const;
    // An integer that fits, nullopt for floats and other types.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    // The number as read; only for a value of that kind.
    std::int64_t i64() const;
    std::uint64_t u64() const;
    double f64() const;

    // Member of an object (a repeated key gives its later value); nullopt
    // when this is not an object or has no such key.
    std::optional<View> find(std::string_view key) const;
    // Elements of an array or members of an object; 0 for other values.
    std::size_t size() const;

    // The elements of an array in order (none for other values).
    class Elements;
    Elements elements() const;
    // The members of an object in their written order, repeated keys included
    // (none for other values).
    class Members;
    Members members() const;

    // The same value as a tree.
    Value to_value() const;

private:
    friend class Document;
    View(const Document* doc, std::size_t index) : doc_(doc), index_(index) {}
    // The view just after this value and everything in it.
    View next() const;
    const Document* doc_;
    std::size_t index_;
};

class Document {
public:
    View root() const { return View(this, 0); }
    Value to_value() const { return root().to_value(); }

private:
    friend class View;
    friend struct DocumentBuilder;
    struct Node {
        // Kind in the low four bits; then whether a string is in `decoded_`
        // (else in the text); above them a string's byte length or a
        // container's member count.
        std::uint64_t head;
        std::uint64_t data;  // number: its bits; string: its offset; container: nodes it spans, itself included
        View::Kind kind() const { return static_cast<View::Kind>(head & 15); }
        bool decoded() const { return (head & 16) != 0; }
        std::uint64_t size() const { return head >> 5; }
    };
    std::string_view text_;
    std::vector<Node> nodes_;
    std::string decoded_;  // the strings that held escapes, unescaped
};

class View::Elements {
public:
    class iterator {
    public:
        using value_type = View;
        using difference_type = std::ptrdiff_t;
        View operator*() const { return at_; }
        iterator& operator++() {
            at_ = at_.next();
            --left_;
            return *this;
        }
        bool operator==(const iterator& other) const { return left_ == other.left_; }

    private:
        friend class Elements;
        iterator(View at, std::size_t left) : at_(at), left_(left) {}
        View at_;
        std::size_t left_;
    };
    iterator begin() const { return iterator(first_, count_); }
    iterator end() const { return iterator(first_, 0); }
    std::size_t size() const { return count_; }

private:
    friend class View;
    Elements(View first, std::size_t count) : first_(first), count_(count) {}
    View first_;
    std::size_t count_;
};

class View::Members {
public:
    class iterator {
    public:
        using value_type = std::pair<std::string_view, View>;
        using difference_type = std::ptrdiff_t;
        value_type operator*() const;
        iterator& operator++() {
            key_ = key_.next().next();
            --left_;
            return *this;
        }
        bool operator==(const iterator& other) const { return left_ == other.left_; }

    private:
        friend class Members;
        iterator(View key, std::size_t left) : key_(key), left_(left) {}
        View key_;
        std::size_t left_;
    };
    iterator begin() const { return iterator(first_key_, count_); }
    iterator end() const { return iterator(first_key_, 0); }
    std::size_t size() const { return count_; }

private:
    friend class View;
    Members(View first_key, std::size_t count) : first_key_(first_key), count_(count) {}
    View first_key_;
    std::size_t count_;
};

struct DocumentResult {
    std::optional<Document> document;  // set on success
    std::string error;                 // on failure: fault + " at line L column C"
};

// The lenient rules of `parse`: whole text, one value, JSON white space around it.
DocumentResult parse_document(std::string_view text);

}  // namespace vesk::json
