/*
 * Parses one JSON text into a flat list of nodes in document order, without recursion, and lets
 * View read that list in place. Each node packs a kind and a member count into its head, and keeps
 * in data a number's bits, a string's offset or a container's span of nodes. Strings without
 * escapes stay slices of the text; the rest are unescaped into one shared buffer. View reaches
 * siblings by skipping spans, so no tree of pointers is built.
 */
#include "json/document.h"

#include "json/bits.h"
#include "json/scan.h"

namespace vesk::json {

using Kind = View::Kind;

namespace {

// Flag bit in a string node's head: its offset and length refer to decoded_, not text_.
constexpr std::uint64_t kDecoded = 16;
// The size sits above the low five bits and the kind below them, so an object with three members
// has head 3 << 5 | Object.
constexpr std::uint64_t head_of(Kind kind, std::uint64_t size) { return size << 5 | static_cast<std::uint64_t>(kind); }
constexpr std::uint64_t kOneMember = head_of(Kind::Null, 1);

}  // namespace

struct DocumentBuilder {
    // One value without recursion, with the same steps and faults as the tree builder.
    static Document build(detail::Cursor& c) {
        Document d;
        d.text_ = c.text();
        std::vector<Document::Node>& nodes = d.nodes_;
        // A first guess at the count (route answers hold a value per twenty to
        // forty bytes); beyond it the list grows as lists do.
        nodes.reserve(d.text_.size() / 16 + 4);

        // Fixed room for kMaxDepth containers; the depth check before each push keeps the index
        // inside it.
        std::size_t open[detail::kMaxDepth];  // the open containers' nodes, outermost first
        std::size_t depth = 0;

        auto add = [&](Kind kind, std::uint64_t size, std::uint64_t data) { nodes.push_back({head_of(kind, size), data}); };
        // A string whose opening quote was just eaten: in place when it has
        // no escape, otherwise read again and unescaped.
        auto read_string = [&]() {
            const std::size_t from = c.pos();
            // A false result keeps the string as a slice of the text, starting after the opening
            // quote; its length is pos - 1 - from, which leaves out the closing quote.
            if (!c.string(nullptr)) {
                add(Kind::String, c.pos() - 1 - from, from);
                return;
            }
            // An escaped string is scanned twice: once to find the escape, then again to append
            // the decoded text at the end of decoded_.
            c.rewind(from);
            const std::size_t at = d.decoded_.size();
            c.string(&d.decoded_);
            nodes.push_back({head_of(Kind::String, d.decoded_.size() - at) | kDecoded, at});
        };
        auto read_key = [&]() {
            c.eat();
            read_string();
            detail::colon(c);
        };

        for (;;) {
            // A value is expected here.
            const int ch = c.peek_ws();
            switch (ch) {
                case -1:
                    c.fail_peek(detail::kEofValue);
                case 'n':
                case 't':
                case 'f':
                    switch (c.literal(ch)) {
                        case detail::Cursor::Literal::Null: add(Kind::Null, 0, 0); break;
                        case detail::Cursor::Literal::True: add(Kind::True, 0, 0); break;
                        case detail::Cursor::Literal::False: add(Kind::False, 0, 0); break;
                    }
                    break;
                case '"':
                    c.eat();
                    read_string();
                    break;
                case '[':
                case '{': {
                    if (depth >= static_cast<std::size_t>(detail::kMaxDepth)) c.fail_peek(detail::kRecursionLimit);
                    c.eat();
                    const bool object = ch == '{';
                    const std::size_t at = nodes.size();
                    // The span starts at 1, the container alone. An empty container keeps span 1
                    // and size 0, and its parent counts it at once as a complete value.
                    add(object ? Kind::Object : Kind::Array, 0, 1);
                    if (detail::opens_empty(c, object)) break;
                    open[depth++] = at;
                    if (object) read_key();
                    // Keys are added as string nodes outside the completion loop, so an object's
                    // size counts its pairs, not its keys and values.
                    continue;  // its first member's value follows
                }
                default: {
                    const detail::Number n = c.number_value(ch);
                    switch (n.kind) {
                        case detail::Number::U64: add(Kind::U64, 0, n.u); break;
                        case detail::Number::I64: add(Kind::I64, 0, bit_cast<std::uint64_t>(n.i)); break;
                        case detail::Number::F64: add(Kind::F64, 0, bit_cast<std::uint64_t>(n.f)); break;
                    }
                }
            }

            // A value is complete: count it, and close the containers that end here.
            for (;;) {
                // With no container open, the top-level value is complete; parse_document then
                // refuses anything but white space after it.
                if (depth == 0) return d;
                const std::size_t top = open[depth - 1];
                nodes[top].head += kOneMember;
                const bool object = nodes[top].kind() == Kind::Object;
                if (detail::closes(c, object)) {
                    // The span counts the nodes from the container through its last descendant.
                    // For [1,{"a":2}] the nodes are Array, 1, Object, "a", 2. The object gets span
                    // 5 - 2 = 3 and size 1; the array gets span 5 and size 2.
                    nodes[top].data = nodes.size() - top;
                    --depth;
                    continue;  // the closed container is itself a complete value
                }
                if (object) read_key();
                break;
            }
        }
    }
};

// Only one of the two is set: a ReadError leaves document empty and keeps its description.
DocumentResult parse_document(std::string_view text) {
    DocumentResult result;
    std::size_t pos = 0;
    detail::Cursor c(text, pos);
    try {
        Document d = DocumentBuilder::build(c);
        if (c.peek_ws() >= 0) c.fail_peek(detail::kTrailingCharacters);
        result.document = std::move(d);
    } catch (const ReadError& e) {
        result.error = e.description;
    }
    return result;
}

Kind View::kind() const { return doc_->nodes_[index_].kind(); }

std::optional<bool> View::as_bool() const {
    switch (kind()) {
        case Kind::True: return true;
        case Kind::False: return false;
        default: return std::nullopt;
    }
}

std::optional<std::string_view> View::as_string() const {
    const Document::Node& n = doc_->nodes_[index_];
    if (n.kind() != Kind::String) return std::nullopt;
    // data is the offset and size() is the length, both in the buffer that the flag selects.
    return (n.decoded() ? std::string_view(doc_->decoded_) : doc_->text_).substr(n.data, n.size());
}

std::int64_t View::i64() const { return bit_cast<std::int64_t>(doc_->nodes_[index_].data); }
std::uint64_t View::u64() const { return doc_->nodes_[index_].data; }
double View::f64() const { return bit_cast<double>(doc_->nodes_[index_].data); }

std::optional<double> View::as_f64() const {
    switch (kind()) {
        case Kind::F64: return f64();
        case Kind::I64: return static_cast<double>(i64());
        case Kind::U64: return static_cast<double>(u64());
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> View::as_i64() const {
    if (is_i64()) return i64();
    // A U64 above INT64_MAX gives nullopt.
    if (is_u64() && u64() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u64());
    return std::nullopt;
}

std::optional<std::uint64_t> View::as_u64() const {
    if (is_u64()) return u64();
    if (is_i64() && i64() >= 0) return static_cast<std::uint64_t>(i64());
    return std::nullopt;
}

View View::next() const {
    const Document::Node& n = doc_->nodes_[index_];
    const Kind k = n.kind();
    // A container's span skips its whole subtree. In the example above, next() from the object at
    // index 2 lands on index 5.
    return View(doc_, index_ + (k == Kind::Array || k == Kind::Object ? n.data : 1));
}

std::size_t View::size() const {
    const Kind k = kind();
    return k == Kind::Array || k == Kind::Object ? doc_->nodes_[index_].size() : 0;
}

// A non-array gives zero elements; otherwise the first element, if there is one, is the node right
// after the array.
View::Elements View::elements() const {
    if (!is_array()) return Elements(*this, 0);
    return Elements(View(doc_, index_ + 1), size());
}

View::Members View::members() const {
    if (!is_object()) return Members(*this, 0);
    return Members(View(doc_, index_ + 1), size());
}

View::Members::iterator::value_type View::Members::iterator::operator*() const {
    return {*key_.as_string(), key_.next()};
}

// Every member is scanned and later matches replace earlier ones, so with duplicate keys the last
// one wins, as with insert_or_assign in to_value.
std::optional<View> View::find(std::string_view key) const {
    std::optional<View> found;
    for (const auto& [k, v] : members()) {
        if (k == key) found = v;
    }
    return found;
}

// This recursion follows the document's nesting, which the builder caps at kMaxDepth.
Value View::to_value() const {
    switch (kind()) {
        case Kind::Null: return Value();
        case Kind::False: return Value(false);
        case Kind::True: return Value(true);
        case Kind::U64: return Value(u64());
        case Kind::I64: return Value(i64());
        case Kind::F64: return Value(f64());
        case Kind::String: return Value(*as_string());
        case Kind::Array: {
            Array elements;
            elements.reserve(size());
            for (const View e : this->elements()) elements.push_back(e.to_value());
            return Value(std::move(elements));
        }
        case Kind::Object: {
            Object members;
            for (const auto& [k, v] : this->members()) members.insert_or_assign(std::string(k), v.to_value());
            return Value(std::move(members));
        }
    }
    return Value();
}

}  // namespace vesk::json
