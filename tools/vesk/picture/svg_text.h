// The small texts an SVG document is made of: numbers, escaped text, tooltips,
// path shapes, and texts fitted to a width. The same input always gives the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::picture {

// A number with one decimal, without a needless ".0" and never "-0".
std::string num(double v);
// Text for XML: markup characters escaped, bytes that are not UTF-8 or not
// allowed in XML replaced, so that any name a host gives keeps the file valid.
std::string escape(std::string_view in);
// "1 stop", "3 stops".
std::string count(std::size_t n, const char* one, const char* more);
// Metres below a kilometre, kilometres with two decimals above.
std::string length_text(double m);
// Roughly how wide a text is drawn, for keeping labels apart and inside the frame.
double text_width(std::string_view s, double size);
// At most `most` characters, with an ellipsis where it was cut.
std::string shorten(const std::string& s, std::size_t most);
// A text broken into lines of at most `most` characters, at spaces where it can.
std::vector<std::string> wrap(const std::string& s, std::size_t most);
// A tooltip element.
std::string title(const std::string& text);
// Path data of a diamond and of a cross of half-size `r` around a point.
std::string diamond(double x, double y, double r);
std::string cross(double x, double y, double r);

// The document as it is written, a line at a time.
class Svg {
public:
    std::string out;

    void line(const std::string& s) {
        out += s;
        out += '\n';
    }
};

}  // namespace vesk::picture
